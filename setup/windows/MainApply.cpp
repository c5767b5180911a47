// Apply on the main window: the settings from the fields through the
// install pipeline, its output in the result view, the outcome in boxes.
#include <windows.h>

#include "BootManagerInstall.h"
#include "InstallImage.h"
#include "InstallRun.h"
#include "MessageBoxes.h"
#include "Shutdown.h"
#include "resource.h"
#include "uMain.h"
#include "uResult.h"

void TMainForm::ApplyClick() {
    InstallRequest request{Text(IDC_IMAGE_FILE), Text(IDC_MENU_TEXT), Text(IDC_BOOT_FILE), Text(IDC_SAVE_FOLDER)};
    BootMenuKind menu = BootMenuOfThisSystem();
    const InstallRun run = RunInstall(request, menu);
    const InstallOutcome& outcome = run.outcome;
    ShowResult(outcome.output, run.record);

    switch (outcome.result) {
        case InstallResult::ConfiguratorFailed:
            ShowTextBox(Handle(), IDS_INSTALL_FAILED, MB_OK | MB_ICONWARNING);
            return;
        case InstallResult::BootManagerFailed:
            RaiseBootManagerFailure(outcome.entry);
        case InstallResult::Installed:
            break;
    }
    ShowTextBox(Handle(), IDS_INSTALL_OK, MB_OK | MB_ICONINFORMATION);
    if (ShowTextBox(Handle(), IDS_RESTART_QUESTION, MB_YESNO | MB_ICONINFORMATION) == IDYES)
        ShutdownSystem(EWX_REBOOT);
}

void TMainForm::ShowResult(const std::wstring& output, const std::wstring& record) {
    TResultForm form;
    form.Output = output;
    form.Record = record;
    form.ShowModal(Handle());
}
