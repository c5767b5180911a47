// TMainForm: the setup's main window with its four fields, pickers and drop
// targets; Apply hands the fields to the install pipeline (InstallImage.h).
#pragma once

#include <string>
#include <vector>

#include "Errors.h"
#include "ExplorerDrop.h"
#include "Subclass.h"
#include "Window.h"

class TMainForm : public TDialog {
public:
    // arguments: the program's command-line parameters (without its name).
    explicit TMainForm(std::vector<std::wstring> arguments) : TDialog(IDD), arguments_(std::move(arguments)) {}

    // Field setters: each tests the value, raises its message and changes
    // nothing when the test fails, else fills the field and focuses it.
    void SetImageFile(const std::wstring& path);
    void SetBootIniFile(const std::wstring& path);
    void SetSavePath(const std::wstring& folder);

    static std::wstring FindBootIni();
    static std::wstring DefaultSavePath();

private:
    static constexpr int IDD = 100;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

    INT_PTR FormCreate(WPARAM, LPARAM);
    INT_PTR WMCommand(WPARAM, LPARAM);
    bool WMSysCommand(WPARAM command);  // false: not one of ours
    INT_PTR WMStayOnTop(WPARAM, LPARAM);
    INT_PTR WMCtlColorEdit(WPARAM, LPARAM);
    INT_PTR WMSize(WPARAM, LPARAM);
    INT_PTR WMGetMinMaxInfo(WPARAM, LPARAM);
    INT_PTR WMClose(WPARAM, LPARAM);
    INT_PTR WMDestroy(WPARAM, LPARAM);
    INT_PTR WMDropFiles(WPARAM, LPARAM);  // files dropped anywhere on the window
    void FieldDropped(int field, const std::vector<std::wstring>& names);

    void FlatButton1Click();        // Apply
    void FlatButton2Click();        // Exit
    void FlatButton3Click();        // Help
    void FlatButton4Click();        // About
    void FlatCheckBox1Click();
    void FlatSpeedButton1Click();   // image picker
    void FlatSpeedButton2Click();   // boot file editor
    void FlatSpeedButton3Click();   // save folder picker
    void FlatSpeedButton4Click();   // boot file picker
    void ExplorerDrop1Dropped(const std::vector<std::wstring>& files, int count);
    void ExplorerDrop2Dropped(const std::vector<std::wstring>& files, int count);
    void ExplorerDrop3Dropped(const std::vector<std::wstring>& files, int count);
    void Image1MouseDown();
    void Image1MouseUp();

    void AddSystemMenuItems();
    void ShowBootManagerField();
    void RemoveInstallClick();
    void ShowBootManagerMenu();
    void AppException(const AppError& error);
    void ShowResult(const std::wstring& output);
    void SubclassImage1();

    std::vector<std::wstring> arguments_;
    TExplorerDrop ExplorerDrop1, ExplorerDrop2, ExplorerDrop3;
    bool translucent_ = false;
    AnchorLayout layout_;
    SIZE designedSize_{};  // the window's size as laid out at creation: its smallest
    TSubclass image1Subclass_;
    bool image1Pressed_ = false;  // moved in by a mouse-down, not yet back
};
