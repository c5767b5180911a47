#include "InstallImage.h"

#include <windows.h>

#include "BootManagerInstall.h"
#include "BootMenuFile.h"
#include "Errors.h"
#include "Files.h"
#include "ImageSize.h"
#include "InstallFiles.h"
#include "Processes.h"
#include "ResultText.h"
#include "Texts.h"
#include "exit_codes.h"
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
    // Typed or given on the command line, the image meets the test a pick
    // or a drop puts it to.
    CheckImageFile(request.imageFile);
    CheckMenuTextOrRaise(request.menuText, menu);
    if (menu == BootMenuKind::BootIni && !IsExistingFile(request.bootFile))
        RaiseText(IDS_FILE_MISSING, {request.bootFile});
    if (request.saveFolder.empty()) RaiseText(IDS_CREATE_DIR_FAILED_BECAUSE, {SystemErrorText(ERROR_PATH_NOT_FOUND)});
    CheckBeforeWriting(menu, request.bootFile, request.saveFolder);
    ForceDirectories(request.saveFolder);
    if (!IsExistingFolder(request.saveFolder)) RaiseText(IDS_FOLDER_MISSING, {request.saveFolder});
}

namespace {

std::wstring Paragraphs(std::initializer_list<std::wstring> parts) {
    std::wstring text;
    for (const std::wstring& part : parts)
        if (!part.empty()) text += (text.empty() ? L"" : L"\r\n\r\n") + part;
    return text;
}

// One run of the pipeline: where its files go, what it wrote so far, and
// the undoing of a run that fails.
struct PipelineRun {
    PipelineRun(const InstallRequest& r, BootMenuKind m, const InstallProgress& p) : request(r), menu(m), progress(p) {}
    const InstallRequest& request;
    BootMenuKind menu;
    const InstallProgress& progress;
    WrittenFiles written;
    bool replacing = false;     // an earlier install of these names stays until this one has succeeded
    std::wstring earlierCopy;   // its image copy's long name
    InstallPlace earlier, working;
    InstallOutcome outcome;

    // Undo: whether the menu is as it was -> the sentence saying what the
    // undoing did.
    std::wstring Undo(bool menuUnchanged = true) {
        if (written.Empty()) return replacing && menuUnchanged ? LoadText(IDS_INSTALL_EARLIER_KEPT) : L"";
        std::wstring left = written.RemoveAll();
        std::wstring removed = !left.empty()   ? FormatText(LoadText(IDS_INSTALL_FILES_LEFT), {left})
                               : menuUnchanged ? LoadText(IDS_INSTALL_FILES_REMOVED)
                                               : LoadText(IDS_INSTALL_FILES_REMOVED_ONLY);
        return Paragraphs({removed, replacing && menuUnchanged ? LoadText(IDS_INSTALL_EARLIER_KEPT) : L""});
    }
    InstallOutcome Failed(InstallResult result, const std::wstring& message, bool undo = true,
                          bool menuUnchanged = true) {
        outcome.result = result;
        outcome.message = Paragraphs({message, undo ? Undo(menuUnchanged) : L""});
        return outcome;
    }

    // A payload that cannot be written leaves no file (and a folder in its
    // place is not this run's).
    void WritePayload(const wchar_t* name, const std::wstring& path) {
        ExtractResourceToFile(name, path);
        written.Add(path);
    }
    void PlaceFiles() {
        std::wstring copy = ImageCopyPath(request.imageFile, request.saveFolder);
        replacing = IsInstalledCopy(copy);
        if (replacing) {
            earlierCopy = copy;
            earlier = PlaceOfCopy(copy);
            copy = WorkingCopyPath(copy);
        }
        progress(LoadText(IDS_STATUS_COPYING));
        outcome.imageKind = InstalledImageLine(CheckImageFile(request.imageFile), request.imageFile);
        CopyResult copied = CopyImage(request.imageFile, copy);
        // A folder in the copy's place is not this run's: only a file is.
        if (!copied.skipped && IsExistingFile(copy)) written.Add(copy);
        if (!copied.ok) RaiseText(IDS_COPY_FAILED, {request.imageFile, copy, copied.reason});
        working.imageCopy = ShortPathOf(copy);
        working.bootRecord = ChangeExtension(working.imageCopy, L".bin");
        WritePayload(PAYLOAD_NAME(PAYLOAD_BOOT_RECORD), working.bootRecord);
        working.bootRecord = ShortPathOf(working.bootRecord);
        working.loader = ChangeExtension(working.imageCopy, L".dsk");
        WritePayload(PAYLOAD_NAME(PAYLOAD_LOADER), working.loader);
        working.loader = ShortPathOf(working.loader);
        if (!replacing) earlier = working;
    }
    CapturedRun Configure() {
        std::wstring configurator = JoinPath(request.saveFolder, L"zentrix.exe");
        WritePayload(PAYLOAD_NAME(PAYLOAD_CONFIGURATOR), configurator);
        configurator = ShortPathOf(configurator);
        std::wstring commandLine =
            ConfiguratorCommandLine(configurator, working.bootRecord, working.loader, working.imageCopy);
        wchar_t current[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, current);
        progress(LoadText(IDS_STATUS_CONFIGURATOR));
        CapturedRun run = RunAndCapture(commandLine, current);
        outcome.commandLine = commandLine;
        outcome.exitCode = run.exitCode;
        SetBootFileAttrs(working.bootRecord);
        SetBootFileAttrs(working.loader);
        ForceDeleteFile(configurator);
        return run;
    }
    BcdStep Bcdedit(const std::vector<std::wstring>& arguments) {
        std::wstring line = L"bcdedit";
        for (const std::wstring& argument : arguments) line += L" " + argument;
        progress(FormatText(LoadText(IDS_STATUS_BCDEDIT), {line}));
        return RunBcdedit(arguments);
    }
    // The menu names the earlier install's boot record (a new install's
    // own): a failure here leaves the earlier install as it was.
    bool ChangeMenu() {
        progress(LoadText(IDS_STATUS_BOOT_MENU));
        if (menu == BootMenuKind::BootIni) {
            AddBootMenuEntry(request.bootFile, request.menuText, earlier.bootRecord);
            return true;
        }
        outcome.entry = InstallBootManagerEntry(earlier.imageCopy, earlier.bootRecord, request.menuText,
                                                [this](const std::vector<std::wstring>& a) { return Bcdedit(a); });
        outcome.output += BootManagerStepsText(outcome.entry);
        return outcome.entry.ok;
    }
    InstallOutcome Replace() {
        Replacement replaced = ReplaceWithWorkingFiles(working, earlier, earlierCopy);
        // The menu carries the new text, and still starts the earlier files.
        if (!replaced.bootRecordWritten)
            return Failed(InstallResult::ReplaceFailed, FormatText(LoadText(IDS_REPLACE_FAILED), {replaced.problem}),
                          true, false);
        if (!replaced.problem.empty())
            return Failed(InstallResult::ReplaceFailed,
                          FormatText(LoadText(IDS_REPLACE_INCOMPLETE), {replaced.problem}), false);
        outcome.result = InstallResult::Installed;
        return outcome;
    }

    InstallOutcome Steps() {
        PlaceFiles();
        CapturedRun run = Configure();
        outcome.output = FromAnsi(run.output);
        outcome.configurator = outcome.output;
        outcome.bootRecord = earlier.bootRecord;
        if (run.exitCode != CONFIGURATOR_SUCCESS) {
            std::wstring cause = ConfiguratorCause(outcome.output);
            std::wstring said = cause.empty() ? FormatText(LoadText(IDS_CONFIGURATOR_NO_CAUSE), {std::to_wstring(run.exitCode)})
                                              : FormatText(LoadText(IDS_CONFIGURATOR_CAUSE), {cause});
            return Failed(InstallResult::ConfiguratorFailed, Paragraphs({LoadText(IDS_INSTALL_FAILED), said}));
        }
        if (!ChangeMenu()) {
            // An entry the undoing could not delete names a new install's
            // files: they stay, so that it still boots and Remove finds it.
            bool keep = !outcome.entry.undone && !replacing;
            return Failed(InstallResult::BootManagerFailed, BootManagerFailureText(outcome.entry), !keep);
        }
        if (replacing) return Replace();
        outcome.result = InstallResult::Installed;
        return outcome;
    }
};

}  // namespace

InstallOutcome InstallImage(const InstallRequest& request, BootMenuKind menu, const InstallProgress& progress) {
    PipelineRun run{request, menu, progress};
    try {
        return run.Steps();
    } catch (AppError& error) {
        error.message = Paragraphs({error.message, run.Undo()});
        throw;
    }
}

void AddBootMenuEntry(const std::wstring& bootFile, const std::wstring& menuText, const std::wstring& bootRecord) {
    bool exactKey = false, exactText = false;
    std::string key = ToAnsi(bootRecord, &exactKey);
    std::string text = ToAnsi(menuText, &exactText);
    if (!exactText) RaiseText(IDS_MENU_TEXT_NOT_ANSI, {menuText});
    BootMenuWrite written = exactKey ? WriteBootMenuEntry(bootFile, key, text) : BootMenuWrite{};
    if (!written.ok) {
        std::wstring reason = written.reason.empty() ? SystemErrorText(ERROR_NO_UNICODE_TRANSLATION) : written.reason;
        RaiseText(IDS_WRITE_FAILED_BECAUSE, {bootFile, reason});
    }
}
