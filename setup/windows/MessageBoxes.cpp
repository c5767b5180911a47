/*
 * Shows text in a system message box; the string-table form passes an empty caption, which makes
 * the default one load.
 */
#include "MessageBoxes.h"

#include "Texts.h"
#include "resource.h"

int ShowMessageBox(const std::wstring& text, const std::wstring& caption, HWND owner, UINT type) {
    std::wstring shown = caption.empty() ? LoadText(IDS_DEFAULT_CAPTION) : caption;
    return MessageBoxW(owner, text.c_str(), shown.c_str(), type);
}

int ShowTextBox(HWND owner, unsigned textId, UINT type) { return ShowMessageBox(LoadText(textId), L"", owner, type); }
