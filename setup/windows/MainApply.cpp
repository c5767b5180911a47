// Apply on the main window: the settings from the fields through the
// install pipeline on a thread of its own (the window stays alive, shows
// each step in its status bar and takes no second Apply), its output in
// the result view, the outcome in boxes.
#include <windows.h>

#include <commctrl.h>

#include <exception>
#include <memory>

#include "Application.h"
#include "BusyRun.h"
#include "InstallImage.h"
#include "InstallRun.h"
#include "MessageBoxes.h"
#include "Shutdown.h"
#include "Texts.h"
#include "resource.h"
#include "uMain.h"
#include "uResult.h"

namespace {

// What the user could change or start while an install runs.
constexpr int LOCKED_WHILE_RUNNING[] = {
    IDC_APPLY_BUTTON, IDC_IMAGE_FILE, IDC_MENU_TEXT,  IDC_BOOT_FILE,        IDC_SAVE_FOLDER,
    IDC_PICK_IMAGE,   IDC_OPEN_EDITOR, IDC_PICK_BOOT_FILE, IDC_PICK_SAVE_FOLDER,
};

}  // namespace

void TMainForm::ApplyClick() {
    if (running_) return;
    InstallRequest request{Text(IDC_IMAGE_FILE), Text(IDC_MENU_TEXT), Text(IDC_BOOT_FILE), Text(IDC_SAVE_FOLDER)};
    BootMenuKind menu = BootMenuOfThisSystem();
    // The checks run with the install, on its thread: a refused request is
    // logged too, and a save folder the checks make is still known as this
    // run's own, to be protected before anything goes into it.
    try {
        ShowOutcome(InstallInBackground(request, menu));
    } catch (const AppError& error) {
        AppException(error);
    }
    // A close asked for during the run comes now, after its boxes.
    if (closeAsked_) DestroyWindow(Handle());
}

InstallRun TMainForm::InstallInBackground(const InstallRequest& request, BootMenuKind menu) {
    SetRunning(true);
    HWND window = Handle();
    InstallProgress progress = [window](const std::wstring& step) {
        auto* text = new std::wstring(step);
        if (!PostMessageW(window, WM_INSTALL_STEP, 0, reinterpret_cast<LPARAM>(text))) delete text;
    };
    InstallRun run;
    std::unique_ptr<AppError> failure;
    RunWhileHandlingMessages(Handle(), [&] {
        try {
            run = RunInstall(request, menu, progress);
        } catch (const AppError& error) {
            failure = std::make_unique<AppError>(error);
        } catch (const std::exception& error) {
            // Nothing may leave the thread: it comes back as the error the
            // window layer shows for it.
            std::string what = error.what();
            failure = std::make_unique<AppError>(AppError{std::wstring(what.begin(), what.end())});
        }
    });
    // The steps posted last are shown before the run is over.
    MSG pending;
    while (PeekMessageW(&pending, Handle(), WM_INSTALL_STEP, WM_INSTALL_STEP, PM_REMOVE))
        WMInstallStep(pending.wParam, pending.lParam);
    SetRunning(false);
    if (failure) throw *failure;
    return run;
}

void TMainForm::SetRunning(bool running) {
    running_ = running;
    for (int id : LOCKED_WHILE_RUNNING) EnableWindow(Item(id), !running);
    if (!running) SendMessageW(Item(IDC_STATUSBAR), SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(L""));
    // The cursor changes at once, not at the next move of the mouse.
    POINT at;
    GetCursorPos(&at);
    SetCursorPos(at.x, at.y);
}

INT_PTR TMainForm::WMInstallStep(WPARAM, LPARAM lParam) {
    std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(lParam));
    std::wstring shown = closeAsked_ ? LoadText(IDS_STATUS_CLOSE_WAITS) + L" " + *text : *text;
    SendMessageW(Item(IDC_STATUSBAR), SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    return 0;
}

// A busy cursor over the window while an install runs.
INT_PTR TMainForm::WMSetCursor(WPARAM, LPARAM) {
    if (!running_) return FALSE;
    SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
    return TRUE;
}

void TMainForm::ShowOutcome(const InstallRun& run) {
    const InstallOutcome& outcome = run.outcome;
    ShowResult(outcome.output, run.record, outcome.imageKind);
    switch (outcome.result) {
        case InstallResult::ConfiguratorFailed:
            ShowMessageBox(outcome.message, L"", Handle(), MB_OK | MB_ICONWARNING);
            return;
        case InstallResult::BootManagerFailed:
        case InstallResult::ReplaceFailed:
            ShowMessageBox(outcome.message, TheApplication().title, Handle(), MB_OK | MB_ICONWARNING);
            return;
        case InstallResult::Installed:
            break;
    }
    ShowTextBox(Handle(), IDS_INSTALL_OK, MB_OK | MB_ICONINFORMATION);
    // A third Enter must not restart Windows: No is the default.
    if (ShowTextBox(Handle(), IDS_RESTART_QUESTION, MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON2) == IDYES)
        ShutdownSystem(EWX_REBOOT);
}

void TMainForm::ShowResult(const std::wstring& output, const std::wstring& record, const std::wstring& kind) {
    TResultForm form;
    form.Output = output;
    form.Kind = kind;
    form.Record = record;
    form.ShowModal(Handle());
}
