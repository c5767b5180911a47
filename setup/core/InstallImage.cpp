#include "InstallImage.h"

#include <windows.h>

#include "BootManagerInstall.h"
#include "BootMenuFile.h"
#include "Errors.h"
#include "Files.h"
#include "InstallFiles.h"
#include "Processes.h"
#include "Texts.h"
#include "payloads.h"
#include "resource.h"

namespace {

// The boot manager's store holds any Unicode text: the ANSI code page
// limits only BOOT.ini.
void CheckMenuTextOrRaise(const std::wstring& menuText, BootMenuKind menu) {
    std::wstring offending;
    MenuTextCheck check = CheckMenuText(menuText, &offending);
    if (check == MenuTextCheck::NotAnsi && menu == BootMenuKind::BootManager) return;
    switch (check) {
        case MenuTextCheck::Ok:
            return;
        case MenuTextCheck::Empty:
            RaiseText(IDS_MENU_TEXT_EMPTY);
        case MenuTextCheck::BreaksLine:
            RaiseText(IDS_MENU_TEXT_BREAKS_LINE);
        case MenuTextCheck::NotAnsi:
            RaiseText(IDS_MENU_TEXT_NOT_ANSI, {offending});
    }
}

// The boot record and loader are never left writable by accident.
void SetBootFileAttrs(const std::wstring& file) {
    SetFileAttributesChecked(file, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY);
}

}  // namespace

void CheckInstallRequest(const InstallRequest& request, BootMenuKind menu) {
    if (!IsExistingFile(request.imageFile)) RaiseText(IDS_FILE_MISSING, {request.imageFile});
    CheckMenuTextOrRaise(request.menuText, menu);
    if (menu == BootMenuKind::BootIni && !IsExistingFile(request.bootFile))
        RaiseText(IDS_FILE_MISSING, {request.bootFile});
    if (request.saveFolder.empty()) RaiseText(IDS_CREATE_DIR_FAILED);
    CheckBeforeWriting(menu, request.bootFile, request.saveFolder);
    ForceDirectories(request.saveFolder);
    if (!IsExistingFolder(request.saveFolder)) RaiseText(IDS_FOLDER_MISSING, {request.saveFolder});
}

InstallOutcome InstallImage(const InstallRequest& request, BootMenuKind menu) {
    std::wstring imageCopy = ImageCopyPath(request.imageFile, request.saveFolder);
    CopyResult copied = CopyImage(request.imageFile, imageCopy);
    if (!copied.ok) RaiseText(IDS_COPY_FAILED, {request.imageFile, imageCopy, copied.reason});
    imageCopy = ShortPathOf(imageCopy);

    std::wstring configurator = JoinPath(request.saveFolder, L"zentrix.exe");
    ExtractResourceToFile(PAYLOAD_NAME(PAYLOAD_CONFIGURATOR), configurator);
    configurator = ShortPathOf(configurator);
    std::wstring bootRecord = ChangeExtension(imageCopy, L".bin");
    ExtractResourceToFile(PAYLOAD_NAME(PAYLOAD_BOOT_RECORD), bootRecord);
    bootRecord = ShortPathOf(bootRecord);
    std::wstring loader = ChangeExtension(imageCopy, L".dsk");
    ExtractResourceToFile(PAYLOAD_NAME(PAYLOAD_LOADER), loader);
    loader = ShortPathOf(loader);

    std::wstring commandLine = ConfiguratorCommandLine(configurator, bootRecord, loader, imageCopy);
    wchar_t current[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    CapturedRun run = RunAndCapture(commandLine, current);

    SetBootFileAttrs(bootRecord);
    SetBootFileAttrs(loader);
    ForceDeleteFile(configurator);
    InstallOutcome outcome;
    bool configured = run.exitCode == CONFIGURATOR_SUCCESS;
    bool bootManager = menu == BootMenuKind::BootManager;
    if (configured && !bootManager) AddBootMenuEntry(request.bootFile, request.menuText, bootRecord);
    if (configured && bootManager)
        outcome.entry = InstallBootManagerEntry(imageCopy, bootRecord, request.menuText, RunBcdedit);
    outcome.output = FromAnsi(run.output) + BootManagerStepsText(outcome.entry);
    outcome.commandLine = commandLine;
    outcome.configurator = FromAnsi(run.output);
    outcome.exitCode = run.exitCode;
    outcome.bootRecord = bootRecord;
    if (!configured) outcome.result = InstallResult::ConfiguratorFailed;
    else if (bootManager && !outcome.entry.ok) outcome.result = InstallResult::BootManagerFailed;
    else outcome.result = InstallResult::Installed;
    return outcome;
}

void AddBootMenuEntry(const std::wstring& bootFile, const std::wstring& menuText, const std::wstring& bootRecord) {
    bool exactKey = false, exactText = false;
    std::string key = ToAnsi(bootRecord, &exactKey);
    std::string text = ToAnsi(menuText, &exactText);
    if (!exactText) RaiseText(IDS_MENU_TEXT_NOT_ANSI, {menuText});
    BootMenuWrite written = exactKey ? WriteBootMenuEntry(bootFile, key, text) : BootMenuWrite{};
    if (!written.ok) RaiseText(IDS_WRITE_FAILED, {bootFile});
}
