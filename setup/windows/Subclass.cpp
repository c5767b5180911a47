#include "Subclass.h"

namespace {
// The window property that leads from the control back to its TSubclass.
const wchar_t OWNER_PROPERTY[] = L"Quorvex.TSubclass";
}  // namespace

void TSubclass::Attach(HWND control, Handler handler) {
    Release();
    if (control == nullptr) return;
    control_ = control;
    handler_ = std::move(handler);
    SetPropW(control, OWNER_PROPERTY, this);
    ownProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TSubclass::Procedure)));
}

void TSubclass::Release() {
    if (control_ == nullptr) return;
    if (IsWindow(control_)) {
        SetWindowLongPtrW(control_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ownProc_));
        RemovePropW(control_, OWNER_PROPERTY);
    }
    control_ = nullptr;
    ownProc_ = nullptr;
    // The handler stays until the next Attach: it may be the one running.
}

LRESULT CALLBACK TSubclass::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<TSubclass*>(GetPropW(window, OWNER_PROPERTY));
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    // The control's own procedure, kept before the handler runs: a handler
    // may release the subclass (a modal box it opens can end the window).
    WNDPROC own = self->ownProc_;
    LRESULT result = 0;
    if (self->handler_ && self->handler_(message, wParam, lParam, &result)) return result;
    return CallWindowProcW(own, window, message, wParam, lParam);
}
