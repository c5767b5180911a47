/*
 * Takes over a control's WM_DROPFILES message, collects the dropped names and reports them through
 * the events. Setting a new control first releases the old one, then subclasses the new one and
 * turns drops on.
 */
#include "ExplorerDrop.h"

#include <shellapi.h>

#include "Application.h"
#include "Files.h"

TExplorerDrop::~TExplorerDrop() { Release(); }

void TExplorerDrop::Release() {
    HWND destination = subclass_.Control();
    if (destination == nullptr) return;
    subclass_.Release();
    // The window may already be destroyed when the destructor gets here.
    if (IsWindow(destination)) DragAcceptFiles(destination, FALSE);
    enabled_ = false;
}

void TExplorerDrop::SetDestinationControl(HWND control) {
    if (control == subclass_.Control()) return;
    Release();
    if (control == nullptr) return;
    subclass_.Attach(control, [this](UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
        if (message != WM_DROPFILES) return false;
        // An error raised by an event must not pass through the system's window procedure call.
        Guarded([&] { HandleDrop(reinterpret_cast<HDROP>(wParam)); });
        *result = 0;
        return true;
    });
    SetEnabled(true);
}

void TExplorerDrop::SetEnabled(bool enabled) {
    if (subclass_.Control() == nullptr) return;
    enabled_ = enabled;
    DragAcceptFiles(subclass_.Control(), enabled ? TRUE : FALSE);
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
        // One unit more for the terminating null, which the resize below cuts off again.
        name.assign(length + 1, L'\0');
        length = DragQueryFileW(drop, i, name.data(), length + 1);
        name.resize(length);
        if (AllowFolders || IsExistingFile(name)) files_.push_back(name);
        else if (OnFolderNotAllowed) OnFolderNotAllowed(*this, name);
    }
    // This frees the drop, so names and point are read before it.
    DragFinish(drop);
    lastCount_ = static_cast<int>(files_.size());
    if (OnDropped) OnDropped(*this, files_, lastCount_, at.x, at.y);
}
