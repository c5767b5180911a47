// The result view's copy button: this run's record, as the log holds it,
// on the clipboard as Unicode text, for the user to paste.
#include "uResult.h"

#include <cstring>

bool CopyToClipboard(HWND owner, const std::wstring& text);

// CopyToClipboard: owner window, text -> true when the clipboard holds the
// text. Failure value: false (the clipboard is held by another program).
bool CopyToClipboard(HWND owner, const std::wstring& text) {
    if (!OpenClipboard(owner)) return false;
    EmptyClipboard();
    const size_t size = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    bool placed = false;
    if (memory != nullptr) {
        std::memcpy(GlobalLock(memory), text.c_str(), size);
        GlobalUnlock(memory);
        placed = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        if (!placed) GlobalFree(memory);
    }
    CloseClipboard();
    return placed;
}

void TResultForm::CopyClick() {
    if (!CopyToClipboard(Handle(), Record)) MessageBeep(MB_ICONWARNING);
}
