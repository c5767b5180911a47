// TEditForm: the boot file editor, a small text editor for BOOT.ini (or
// any text file) with its menu, button bar, status clock and close query.
#pragma once

#include <string>

#include "EditorText.h"
#include "Window.h"

#include <commctrl.h>

class TEditForm : public TDialog {
public:
    TEditForm() : TDialog(IDD) {}
    ~TEditForm() override;

    // Load: path (blanks around it are dropped) -> the file's text shown,
    // its name remembered, modified cleared. Raises "文件[%s]不存在" with the
    // trimmed path, or the read error naming it; the text and the name
    // stay as they were. May be called before the window shows.
    void Load(const std::wstring& path);

    const std::wstring& FileName() const { return fileName_; }
    bool Modified() const { return modified_; }

private:
    static constexpr int IDD = 300;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

    INT_PTR FormCreate(WPARAM, LPARAM);
    INT_PTR WMCommand(WPARAM, LPARAM);
    INT_PTR WMNotify(WPARAM, LPARAM);
    INT_PTR WMSize(WPARAM, LPARAM);
    void FitStatusParts();
    INT_PTR WMClose(WPARAM, LPARAM);
    INT_PTR WMDestroy(WPARAM, LPARAM);
    INT_PTR Timer1Timer(WPARAM, LPARAM);

    void SaveExecute();  // Save
    void CopyExecute();  // Copy
    void ExitExecute();  // Exit
    void AboutExecute();  // About
    void OpenWithProgramExecute();  // open with its program
    void ReloadExecute();  // Reload
    void OpenExecute();  // Open
    void TextChange();
    // FormCloseQuery: -> whether the window may close (asks when modified).
    bool FormCloseQuery();
    // ActionList1Update: Save enabled exactly when modified.
    void ActionList1Update();
    void MakeToolbar();
    void ShowText();

    void ShowUnshownNote();

    std::wstring fileName_;
    EditorText loaded_;  // the file's lines as last loaded or saved
    std::wstring text_;  // the text last loaded, until the window shows it
    bool modified_ = false;
    HFONT memoFont_ = nullptr;
    HIMAGELIST images_ = nullptr;
    HACCEL shortcuts_ = nullptr;
    std::wstring tip_;  // the hint the button bar shows now
};
