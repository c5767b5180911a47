#include "stop_requests.h"

#ifdef _WIN32
#include <windows.h>

namespace {

// The console event that asked first, plus one; 0 for none.
volatile LONG asked = 0;
HANDLE ended = nullptr;

// The system gives a handler of a closing console about five seconds
// before it ends the process anyway.
constexpr DWORD CLOSE_WAIT_MS = 4500;

BOOL WINAPI on_console_event(DWORD event) {
    InterlockedCompareExchange(&asked, static_cast<LONG>(event) + 1, 0);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The process ends when this returns: the run first reaches its
        // safe point and puts the files back.
        if (ended != nullptr) WaitForSingleObject(ended, CLOSE_WAIT_MS);
    }
    return TRUE;
}

}  // namespace

void hold_stop_requests() {
    ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

const char* stop_requested() {
    switch (asked) {
        case 0: return nullptr;
        case CTRL_C_EVENT + 1: return "Ctrl+C";
        case CTRL_BREAK_EVENT + 1: return "Ctrl+Break";
        case CTRL_CLOSE_EVENT + 1: return "the console window closing";
        case CTRL_LOGOFF_EVENT + 1: return "the user logging off";
        case CTRL_SHUTDOWN_EVENT + 1: return "the system shutting down";
        default: return "a console event";
    }
}

void run_ended() {
    if (ended != nullptr) SetEvent(ended);
}

#else
#include <csignal>
#include <initializer_list>

namespace {

volatile std::sig_atomic_t asked = 0;  // the first signal's number, 0 for none

extern "C" void on_signal(int number) {
    if (asked == 0) asked = number;
}

}  // namespace

void hold_stop_requests() {
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // Calls under way go on: a write is not cut short by the request.
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

const char* stop_requested() {
    switch (asked) {
        case 0: return nullptr;
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

void run_ended() {}

#endif
