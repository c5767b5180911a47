// The install pipeline behind Apply: checks, the files in the save folder,
// the configurator's run, the boot menu line and the outcome.
#include <windows.h>

#include "AppUtils.h"
#include "Application.h"
#include "BootManagerInstall.h"
#include "BootMenuFile.h"
#include "InstallFiles.h"
#include "Texts.h"
#include "resource.h"
#include "uMain.h"
#include "uResult.h"

namespace {

// Creates the folder with every missing parent. Failure value: false.
bool ForceDirectories(const std::wstring& folder) {
    if (folder.empty()) return false;
    if (IsExistingFolder(folder)) return true;
    std::wstring parent = FolderOf(folder);
    // CreateDirectoryW makes only the last folder of a path, so the parents come first. The
    // recursion ends at an existing folder, an empty parent, a parent equal to the folder or a
    // bare drive such as "C:".
    if (!parent.empty() && parent != folder && parent.back() != L':' && !ForceDirectories(parent)) return false;
    // The second test accepts a folder that something else created in the meantime.
    return CreateDirectoryW(folder.c_str(), nullptr) != 0 || IsExistingFolder(folder);
}

// The boot manager's store holds any Unicode text: the ANSI code page
// limits only BOOT.ini.
void CheckMenuTextOrRaise(const std::wstring& menuText, BootMenuKind menu) {
    std::wstring offending;
    MenuTextCheck check = CheckMenuText(menuText, &offending);
    if (check == MenuTextCheck::NotAnsi && menu == BootMenuKind::BootManager) return;
    // The raising cases have no break: they rely on RaiseError and RaiseErrorFmt not returning.
    switch (check) {
        case MenuTextCheck::Ok:
            return;
        case MenuTextCheck::Empty:
            RaiseError(LoadText(IDS_MENU_TEXT_EMPTY));
        case MenuTextCheck::BreaksLine:
            RaiseError(LoadText(IDS_MENU_TEXT_BREAKS_LINE));
        case MenuTextCheck::NotAnsi:
            RaiseErrorFmt(LoadText(IDS_MENU_TEXT_NOT_ANSI), {offending});
    }
}

// The boot record and loader are never left writable by accident.
void SetBootFileAttrs(const std::wstring& file) {
    SetFileAttributesChecked(file, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY);
}

}  // namespace

// Reads the fields once into a request and checks it step by step; a failed check raises an error
// and so ends the click. The checks that need no folder come before the folder is created, so that
// a refused request leaves none behind.
void TMainForm::FlatButton1Click() {
    InstallRequest request{Text(IDC_FLATEDIT1), Text(IDC_FLATEDIT2), Text(IDC_FLATEDIT3), Text(IDC_FLATEDIT4)};
    BootMenuKind menu = BootMenuOfThisSystem();
    if (!IsExistingFile(request.imageFile)) RaiseErrorFmt(LoadText(IDS_FILE_MISSING), {request.imageFile});
    CheckMenuTextOrRaise(request.menuText, menu);
    if (menu == BootMenuKind::BootIni && !IsExistingFile(request.bootFile))
        RaiseErrorFmt(LoadText(IDS_FILE_MISSING), {request.bootFile});
    if (request.saveFolder.empty()) RaiseError(LoadText(IDS_CREATE_DIR_FAILED));
    CheckBeforeWriting(menu, request.bootFile, request.saveFolder);
    // The result is not needed, as the next line tests the folder itself.
    ForceDirectories(request.saveFolder);
    if (!IsExistingFolder(request.saveFolder)) RaiseErrorFmt(LoadText(IDS_FOLDER_MISSING), {request.saveFolder});
    InstallImage(request);
}

// Puts the image copy and the extracted files into the save folder, runs the configurator on them
// and adds the boot entry only when it succeeded. The result window comes before the closing
// message.
void TMainForm::InstallImage(const InstallRequest& request) {
    std::wstring imageCopy = ImageCopyPath(request.imageFile, request.saveFolder);
    CopyResult copied = CopyImage(request.imageFile, imageCopy);
    if (!copied.ok) RaiseErrorFmt(LoadText(IDS_COPY_FAILED), {request.imageFile, imageCopy, copied.reason});
    // A file has a short name only once it exists, so each path is shortened after its file is
    // written.
    imageCopy = ShortPathOf(imageCopy);

    std::wstring configurator = JoinPath(request.saveFolder, L"zentrix.exe");
    ExtractResourceToFile(L"zentrix", configurator);
    configurator = ShortPathOf(configurator);
    // The boot record and loader take the copy's name: DISK.IMG gives DISK.bin and DISK.dsk.
    std::wstring bootRecord = ChangeExtension(imageCopy, L".bin");
    ExtractResourceToFile(L"vloader", bootRecord);
    bootRecord = ShortPathOf(bootRecord);
    std::wstring loader = ChangeExtension(imageCopy, L".dsk");
    ExtractResourceToFile(L"vvedade", loader);
    loader = ShortPathOf(loader);

    std::wstring commandLine = ConfiguratorCommandLine(configurator, bootRecord, loader, imageCopy);
    wchar_t current[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    CapturedRun run = RunAndCapture(commandLine, current);

    // Set only after the run, because read-only files would refuse any writing by the
    // configurator.
    SetBootFileAttrs(bootRecord);
    SetBootFileAttrs(loader);
    // The configurator serves this one run, while the boot record and loader stay for booting.
    ForceDeleteFile(configurator);
    BootManagerChange entry;
    bool bootManager = BootMenuOfThisSystem() == BootMenuKind::BootManager;
    // Exit code 1 is the configurator's success; any other value, 0 included, adds no entry and
    // ends in the failure message below.
    if (run.exitCode == 1 && !bootManager) AddBootMenuEntry(request.bootFile, request.menuText, bootRecord);
    if (run.exitCode == 1 && bootManager) entry = InstallBootManagerEntry(imageCopy, bootRecord, request.menuText, RunBcdedit);
    ShowResult(FromAnsi(run.output) + BootManagerStepsText(entry));

    if (run.exitCode != 1) {
        ShowMessageBox(LoadText(IDS_INSTALL_FAILED), L"", Handle(), MB_OK | MB_ICONWARNING);
        return;
    }
    // Only the boot manager's outcome is tested here, since AddBootMenuEntry raises its own
    // errors.
    if (bootManager && !entry.ok) RaiseBootManagerFailure(entry);
    ShowMessageBox(LoadText(IDS_INSTALL_OK), L"", Handle(), MB_OK | MB_ICONINFORMATION);
    if (ShowMessageBox(LoadText(IDS_RESTART_QUESTION), L"", Handle(), MB_YESNO | MB_ICONINFORMATION) == IDYES)
        ShutdownSystem(EWX_REBOOT);
}

// Converts path and text to the ANSI bytes that BOOT.ini holds, then writes the line.
void TMainForm::AddBootMenuEntry(const std::wstring& bootFile, const std::wstring& menuText,
                                 const std::wstring& bootRecord) {
    bool exactKey = false, exactText = false;
    std::string key = ToAnsi(bootRecord, &exactKey);
    std::string text = ToAnsi(menuText, &exactText);
    if (!exactText) RaiseErrorFmt(LoadText(IDS_MENU_TEXT_NOT_ANSI), {menuText});
    // A path with characters outside the code page would name another file, so it is not written
    // and the failure is raised.
    BootMenuWrite written = exactKey ? WriteBootMenuEntry(bootFile, key, text) : BootMenuWrite{};
    if (!written.ok) RaiseErrorFmt(LoadText(IDS_WRITE_FAILED), {bootFile});
}

void TMainForm::ShowResult(const std::wstring& output) {
    TResultForm form;
    form.Output = output;
    // ShowModal returns when the window is closed, so the form can live on the stack.
    form.ShowModal(Handle());
}
