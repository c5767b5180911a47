// The requests to stop that a run meets at its safe points instead of dying
// where it stands: Linux SIGINT, SIGTERM and SIGHUP; Windows Ctrl+C,
// Ctrl+Break and the console window closing (or the user logging off, the
// system shutting down). Killed half way through a write, a run would leave a
// patched loader beside an unpatched boot record without a word; held, the
// request ends the run before its first write, or puts the files back and
// prints the closing line. SIGPIPE is ignored too: a reader of the captured
// output that went away makes a print fail, not the run.
#pragma once

// Installs the handlers; from here on a request is only noted.
void hold_stop_requests();

// What asked the run to stop ("SIGTERM", "Ctrl+C", ...), or null. The
// first request counts; later ones change nothing.
const char* stop_requested();

// The run has printed its last line. Windows: a handler of the console
// window closing, which must not return before this (the system ends the
// process when it does), may return now. Linux: nothing.
void run_ended();
