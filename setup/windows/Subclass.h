// TSubclass: takes one control's window procedure over and offers every
// message to a handler first; what the handler does not take goes on to
// the control's own procedure. One TSubclass per control at a time.
#pragma once

#include <windows.h>

#include <functional>

class TSubclass {
public:
    // Handler: message, wParam, lParam, *result -> true when it took the
    // message (the control's procedure then returns *result); false passes
    // the message on to the control's own procedure.
    using Handler = std::function<bool(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)>;

    TSubclass() = default;
    TSubclass(const TSubclass&) = delete;
    TSubclass& operator=(const TSubclass&) = delete;
    ~TSubclass() { Release(); }

    // Attach: control, handler -> the control's messages reach the handler
    // first; an earlier control of this TSubclass gets its procedure back.
    void Attach(HWND control, Handler handler);
    // Release: -> the control's own procedure back (while the control still
    // exists); nothing when none is attached.
    void Release();
    HWND Control() const { return control_; }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND control_ = nullptr;
    WNDPROC ownProc_ = nullptr;
    Handler handler_;
};
