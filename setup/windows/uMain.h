// TMainForm: the setup's main window with its four fields, pickers and drop
// targets; Apply hands the fields to the install pipeline (InstallImage.h).
#pragma once

#include <string>
#include <vector>

#include "Errors.h"
#include "ExplorerDrop.h"
#include "InstallImage.h"
#include "InstallRun.h"
#include "Subclass.h"
#include "Window.h"

// Posted by the install's thread: lParam a new std::wstring, the step that
// starts, for the status bar (the window deletes it).
inline constexpr UINT WM_INSTALL_STEP = WM_APP + 1;

class TMainForm : public TDialog {
public:
    // arguments: the program's command-line parameters (without its name).
    explicit TMainForm(std::vector<std::wstring> arguments) : TDialog(IDD), arguments_(std::move(arguments)) {}

    // Field setters: each tests the value, raises its message and changes
    // nothing when the test fails, else fills the field and focuses it;
    // while an install runs they change nothing.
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

    void ApplyClick();        // Apply
    void ExitClick();        // Exit
    void HelpClick();        // Help
    void AboutClick();        // About
    void StayOnTopClick();
    void PickImageClick();   // image picker
    void OpenEditorClick();   // boot file editor
    void PickSaveFolderClick();   // save folder picker
    void PickBootFileClick();   // boot file picker
    void ImageDropped(const std::vector<std::wstring>& files, int count);
    void BootFileDropped(const std::vector<std::wstring>& files, int count);
    void SaveFolderDropped(const std::vector<std::wstring>& files, int count);
    void EmblemMouseDown();
    void EmblemMouseUp();

    void AddSystemMenuItems();
    void ShowBootManagerField();
    void RemoveInstallClick();
    void ShowBootManagerMenu();
    void AppException(const AppError& error);
    void ShowResult(const std::wstring& output, const std::wstring& record = L"", const std::wstring& kind = L"");
    // The install on its thread, the window locked meanwhile -> its
    // outcome and its record; raises what the pipeline raised.
    InstallRun InstallInBackground(const InstallRequest& request, BootMenuKind menu);
    void SetRunning(bool running);
    INT_PTR WMInstallStep(WPARAM, LPARAM);
    INT_PTR WMSetCursor(WPARAM, LPARAM);
    void ShowOutcome(const InstallRun& run);
    // A close while an install runs: remembered, done after its boxes.
    void AskClose();
    void SubclassEmblem();

    std::vector<std::wstring> arguments_;
    TExplorerDrop ImageDrop, BootFileDrop, SaveFolderDrop;
    bool translucent_ = false;
    AnchorLayout layout_;
    SIZE designedSize_{};  // the window's size as laid out at creation: its smallest
    TSubclass emblemSubclass_;
    bool emblemPressed_ = false;  // moved in by a mouse-down, not yet back
    bool running_ = false;        // an install runs on its thread
    bool closeAsked_ = false;     // closed while it ran
};
