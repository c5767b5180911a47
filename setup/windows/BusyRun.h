// Work that takes a while (the configurator, bcdedit) run on a thread of
// its own while the window's thread keeps handling messages: the window
// repaints, moves and hears a close meanwhile.
#pragma once

#include <windows.h>

#include <functional>

// RunWhileHandlingMessages: dialog window, work -> returns when the work
// has ended on its thread; until then every message of the thread is
// handled (the dialog's keys through IsDialogMessage). A quit message that
// arrives meanwhile is posted again afterwards. Failure value: false (no
// thread could be made: the work then ran on this thread).
bool RunWhileHandlingMessages(HWND dialog, const std::function<void()>& work);
