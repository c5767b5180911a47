// The setup's message boxes, all under the program's default caption
// unless the caller names one.
#pragma once

#include <windows.h>

#include <string>

// ShowMessageBox: text, caption (empty: "＝^0^＝"), owner, MB_ flags -> the
// id of the button pressed.
int ShowMessageBox(const std::wstring& text, const std::wstring& caption, HWND owner, UINT type);

// ShowTextBox: owner, string-table id, MB_ flags -> the id of the button
// pressed; the text from the string table under the default caption.
int ShowTextBox(HWND owner, unsigned textId, UINT type);
