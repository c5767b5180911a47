/*
 * Checks an existing install and repairs it in place by running the configurator as a separate
 * process and reading its exit code and output. Check and repair share RunConfigurator and differ
 * only in the extra argument; StateOfCheck turns a check's result into a state, and that state
 * decides whether a repair runs. A repair is a check, a second run with the boot files made
 * writable, and a closing check, with each run's command put into one log record.
 */
#include "InstallCheck.h"

#include <windows.h>

#include "Errors.h"
#include "Files.h"
#include "InstallFiles.h"
#include "InstallRun.h"
#include "Processes.h"
#include "Texts.h"
#include "exit_codes.h"
#include "payloads.h"
#include "resource.h"

namespace {

struct InstallPaths {
    std::wstring bootRecord, loader, image;
};

// The three files differ only in their extension, so the boot record's path is enough to find the
// others: DISK.bin leads to DISK.dsk and DISK.img.
InstallPaths PathsOf(const std::wstring& bootRecord) {
    return {bootRecord, ChangeExtension(bootRecord, L".dsk"), ChangeExtension(bootRecord, L".img")};
}

// The configurator written beside the files, run with `extra` after the
// install's own arguments, and deleted again.
LoggedCommand RunConfigurator(const InstallPaths& paths, const std::wstring& extra) {
    LoggedCommand command;
    const std::wstring configurator = JoinPath(FolderOf(paths.bootRecord), L"zentrix.exe");
    try {
        ExtractResourceToFile(PAYLOAD_NAME(PAYLOAD_CONFIGURATOR), configurator);
        command.commandLine =
            ConfiguratorCommandLine(ShortPathOf(configurator), paths.bootRecord, paths.loader, paths.image) + extra;
        wchar_t current[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, current);
        CapturedRun run = RunAndCapture(command.commandLine, current);
        command.output = FromAnsi(run.output);
        command.exitCode = run.exitCode;
    } catch (const AppError& error) {
        command.output = error.message;
        // All ones marks a run that threw before its exit code was stored; the error's message
        // takes the place of the output.
        command.exitCode = ~0ul;
    }
    ForceDeleteFile(configurator);
    return command;
}

bool Says(const std::wstring& output, const wchar_t* words) { return output.find(words) != std::wstring::npos; }

}  // namespace

unsigned StateText(InstallState state) {
    switch (state) {
        case InstallState::Intact: return IDS_STATE_INTACT;
        case InstallState::Moved: return IDS_STATE_MOVED;
        case InstallState::Damaged: return IDS_STATE_DAMAGED;
        case InstallState::Unknown: break;
    }
    return IDS_STATE_UNKNOWN;
}

InstallState StateOfCheck(unsigned long exitCode, const std::wstring& output) {
    if (exitCode == CONFIGURATOR_SUCCESS) return InstallState::Intact;
    // Tested before the words for a moved file, so an output that reports one file missing and
    // another moved counts as Damaged, and no repair is tried on it.
    if (Says(output, L": missing") || Says(output, L": not a "))
        return InstallState::Damaged;
    if (Says(output, L": moved since the install") || Says(output, L": changed since the install") ||
        Says(output, L": does not point at the loader"))
        return InstallState::Moved;
    return InstallState::Unknown;
}

InstallCheckRun CheckInstall(const std::wstring& bootRecord) {
    InstallCheckRun check;
    check.command = RunConfigurator(PathsOf(bootRecord), L" -c");
    check.state = StateOfCheck(check.command.exitCode, check.command.output);
    return check;
}

RepairRun RepairInstall(const std::wstring& bootRecord, BootMenuKind road) {
    RepairRun repair;
    // The road serves here only to pick the record's text.
    RunRecord record{IDS_LOG_ACTION_REPAIR,
                     static_cast<unsigned>(road == BootMenuKind::BootIni ? IDS_LOG_ROAD_BOOT_INI : IDS_LOG_ROAD_BOOT_MANAGER),
                     bootRecord, {}, {}, {}, {}};
    repair.before = CheckInstall(bootRecord);
    record.commands.push_back(repair.before.command);
    if (repair.before.state == InstallState::Moved) {
        const InstallPaths paths = PathsOf(bootRecord);
        // The boot files are read-only between installs.
        for (const std::wstring& file : {paths.bootRecord, paths.loader})
            SetFileAttributesChecked(file, FILE_ATTRIBUTE_NORMAL);
        repair.repair = RunConfigurator(paths, L"");
        // This is reached after a failed run too, because RunConfigurator turns an AppError into a
        // logged result instead of passing it on.
        for (const std::wstring& file : {paths.bootRecord, paths.loader})
            SetFileAttributesChecked(file, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY);
        record.notes = ProtectInstallFiles(bootRecord);
        repair.after = CheckInstall(bootRecord);
        repair.ran = true;
        record.commands.push_back(repair.repair);
        record.commands.push_back(repair.after.command);
    }
    // The last check made gives the outcome, so a repair is judged by the state it left and not by
    // its own exit code.
    const InstallCheckRun& last = repair.ran ? repair.after : repair.before;
    record.outcome = LoadText(StateText(last.state));
    repair.record = RecordText(record);
    std::wstring reason;
    AppendToLog(repair.record, &reason);
    return repair;
}
