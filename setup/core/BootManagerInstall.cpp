/*
 * Checks that a boot menu entry can work on this machine, then adds it and words the outcome for
 * the user. InstallBootManagerEntry ties the bcdedit runs to the record file beside the image
 * copy: the old identifier is read, the new one written, the store changed, and the old record put
 * back on failure. RunBcdedit has the form of a BcdRunner and turns a failed start into a failed
 * step, so AddBootManagerEntry can undo its work. The two text functions work from the returned
 * BootManagerChange alone.
 */
#include "BootManagerInstall.h"

#include <windows.h>

#include "BcdCommand.h"
#include "Errors.h"
#include "Files.h"
#include "Processes.h"
#include "Texts.h"
#include "resource.h"

namespace {

std::wstring FullPathOf(const std::wstring& path) {
    wchar_t full[MAX_PATH * 4];
    DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 4, full, nullptr);
    // A path that cannot be resolved or does not fit is returned as it came.
    return length == 0 || length >= MAX_PATH * 4 ? path : std::wstring(full, length);
}

bool IsDrivePath(const std::wstring& path) {
    // Rejects network paths such as "\\server\share", which have no drive letter to name as the
    // partition.
    return path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\';
}

// Console programs write in the OEM code page.
std::wstring FromOem(const std::string& text) {
    if (text.empty()) return L"";
    // The first call only measures. The length is passed explicitly, so no NUL is counted or
    // added.
    int length = MultiByteToWideChar(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

}  // namespace

void CheckBeforeWriting(BootMenuKind kind, const std::wstring& bootFile, const std::wstring& saveFolder) {
    if (FirmwareOfThisMachine() == Firmware::Uefi) RaiseText(IDS_FIRMWARE_UEFI);
    std::wstring folder = FullPathOf(saveFolder);
    if (kind == BootMenuKind::BootManager && !IsDrivePath(folder))
        RaiseText(IDS_SAVE_NOT_ON_DRIVE, {saveFolder});
    // Only the BootIni kind has a boot file to locate; for the others the path is left empty.
    int bootDisk = BootDiskNumber(kind, kind == BootMenuKind::BootIni ? FullPathOf(bootFile) : L"");
    int saveDisk = DiskNumberOf(folder);
    // Where the system cannot say (a volume over several disks), the
    // configurator's own checks stand alone.
    if (bootDisk >= 0 && saveDisk >= 0 && bootDisk != saveDisk) {
        // The first three characters are the drive root, so a boot file on C: suggests "C:\BOOT".
        std::wstring example = kind == BootMenuKind::BootIni ? FullPathOf(bootFile).substr(0, 3) : SystemDriveRoot();
        RaiseText(IDS_OTHER_DISK, {saveFolder, std::to_wstring(saveDisk), std::to_wstring(bootDisk), example + L"BOOT"});
    }
}

BcdStep RunBcdedit(const std::vector<std::wstring>& arguments) {
    BcdStep step;
    std::wstring commandLine = CommandLineOf(BcdeditPath(), arguments);
    wchar_t current[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    // A bcdedit that cannot start is a failed step like any other: the
    // steps before it are undone.
    try {
        CapturedRun run = RunAndCapture(commandLine, current);
        step.exitCode = run.exitCode;
        step.output = FromOem(run.output);
    } catch (const AppError& error) {
        // Any code but 0 makes Step report a failure; the message takes the place of the output.
        step.exitCode = 0xFFFFFFFF;
        step.output = error.message;
    }
    return step;
}

BootManagerChange InstallBootManagerEntry(const std::wstring& imageCopy, const std::wstring& bootRecord,
                                          const std::wstring& menuText, const BcdRunner& run) {
    std::wstring record = ChangeExtension(imageCopy, ENTRY_RECORD_EXTENSION);
    std::wstring identifier = NewEntryIdentifier();
    if (identifier.empty()) RaiseText(IDS_BCD_NO_IDENTIFIER);
    std::wstring full = FullPathOf(bootRecord);
    // "D:\BOOT\A.bin" is split into "D:" and "\BOOT\A.bin", so the full path must begin with a
    // drive letter. The earlier identifier has to be read here, before the record is overwritten
    // below.
    BootManagerEntry entry{identifier, menuText, full.substr(0, 2), full.substr(2), ReadEntryRecord(record)};
    // The identifier is recorded first: an entry in the store is never
    // without its record, even when the setup is ended half-way.
    if (!WriteEntryRecord(record, identifier)) {
        // The reason is taken before the old record is restored, since that makes system calls of
        // its own.
        std::wstring reason = SystemErrorText(GetLastError());
        WriteEntryRecord(record, entry.previous);
        RaiseText(IDS_BCD_RECORD_FAILED, {record, reason});
    }
    BootManagerChange change = AddBootManagerEntry(entry, run);
    // With no earlier identifier this deletes the record, so none is left for an entry that was
    // not made.
    if (!change.ok) WriteEntryRecord(record, entry.previous);
    return change;
}

std::wstring BootManagerStepsText(const BootManagerChange& change) {
    if (change.steps.empty()) return L"";
    std::wstring text = L"\r\n" + LoadText(IDS_BCD_HEADING) + L"\r\n";
    for (const BcdStep& step : change.steps)
        text += StepText(step, LoadText(IDS_BCD_COMMAND), LoadText(IDS_BCD_EXIT_CODE));
    return text;
}

std::wstring BootManagerFailureText(const BootManagerChange& change) {
    // Only for a change that failed: with failed still at -1, at() throws.
    const BcdStep& failed = change.steps.at(static_cast<size_t>(change.failed));
    std::wstring line = L"bcdedit";
    for (const std::wstring& argument : failed.arguments) line += L" " + QuoteArgument(argument);
    std::wstring output = failed.output;
    while (!output.empty() && (output.back() == L'\n' || output.back() == L'\r')) output.pop_back();
    bool created = false;
    // The /create run is searched for because its place varies: a look at an earlier entry may
    // come before it.
    for (const BcdStep& step : change.steps)
        if (!step.arguments.empty() && step.arguments[0] == L"/create" && step.exitCode == 0) created = true;
    // Without a successful /create there was nothing to undo; otherwise the text depends on
    // whether every undoing run succeeded.
    unsigned text = !created ? IDS_BCD_FAILED_NOTHING_MADE : change.undone ? IDS_BCD_STEP_FAILED : IDS_BCD_UNDO_FAILED;
    return FormatText(LoadText(text), {line, std::to_wstring(failed.exitCode), output});
}
