#include "ExplorerDrop.h"

#include <shellapi.h>

#include "AppUtils.h"
#include "Application.h"

namespace {
// The window property that leads from the destination window back to the
// component that took its procedure over.
const wchar_t OWNER_PROPERTY[] = L"Quorvex.TExplorerDrop";
}  // namespace

TExplorerDrop::~TExplorerDrop() { Release(); }

void TExplorerDrop::Release() {
    if (destination_ == nullptr) return;
    if (IsWindow(destination_)) {
        SetWindowLongPtrW(destination_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(savedProc_));
        RemovePropW(destination_, OWNER_PROPERTY);
        DragAcceptFiles(destination_, FALSE);
    }
    destination_ = nullptr;
    savedProc_ = nullptr;
    enabled_ = false;
}

void TExplorerDrop::SetDestinationControl(HWND control) {
    if (control == destination_) return;
    Release();
    if (control == nullptr) return;
    destination_ = control;
    SetPropW(control, OWNER_PROPERTY, this);
    savedProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TExplorerDrop::OwnWindowProc)));
    SetEnabled(true);
}

void TExplorerDrop::SetEnabled(bool enabled) {
    if (destination_ == nullptr) return;
    enabled_ = enabled;
    DragAcceptFiles(destination_, enabled ? TRUE : FALSE);
}

LRESULT CALLBACK TExplorerDrop::OwnWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<TExplorerDrop*>(GetPropW(window, OWNER_PROPERTY));
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_DROPFILES) {
        Guarded([&] { self->HandleDrop(reinterpret_cast<HDROP>(wParam)); });
        return 0;
    }
    return CallWindowProcW(self->savedProc_, window, message, wParam, lParam);
}

void TExplorerDrop::HandleDrop(HDROP drop) {
    if (OnBeginDrop) OnBeginDrop(*this);
    files_.clear();
    std::wstring name;
    UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    POINT at{};
    DragQueryPoint(drop, &at);
    for (UINT i = 0; i < count; ++i) {
        UINT length = DragQueryFileW(drop, i, nullptr, 0);
        name.assign(length + 1, L'\0');
        length = DragQueryFileW(drop, i, name.data(), length + 1);
        name.resize(length);
        if (AllowFolders || IsExistingFile(name)) files_.push_back(name);
        else if (OnFolderNotAllowed) OnFolderNotAllowed(*this, name);
    }
    DragFinish(drop);
    lastCount_ = static_cast<int>(files_.size());
    if (OnDropped) OnDropped(*this, files_, lastCount_, at.x, at.y);
}
