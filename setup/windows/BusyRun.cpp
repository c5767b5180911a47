/*
 * Runs the work on a second thread while the calling thread waits for either its end or a new
 * message.
 */
#include "BusyRun.h"

namespace {

DWORD WINAPI WorkThread(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return 0;
}

}  // namespace

bool RunWhileHandlingMessages(HWND dialog, const std::function<void()>& work) {
    // The thread gets only the address of the work, which must outlive it.
    HANDLE thread = CreateThread(nullptr, 0, WorkThread, const_cast<std::function<void()>*>(&work), 0, nullptr);
    if (thread == nullptr) {
        work();
        return false;
    }
    bool quit = false;
    WPARAM quitCode = 0;
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = true;
                quitCode = message.wParam;
                // The quit is held back, since leaving now would abandon the running work.
                continue;
            }
            if (IsDialogMessageW(dialog, &message)) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    CloseHandle(thread);
    if (quit) PostQuitMessage(static_cast<int>(quitCode));
    return true;
}
