#include "InstallRun.h"

#include <windows.h>

#include "Errors.h"
#include "Files.h"
#include "InstallRemoval.h"
#include "Protection.h"
#include "RunLog.h"
#include "Texts.h"
#include "resource.h"

namespace {

std::wstring Line(unsigned id, std::initializer_list<std::wstring> args) { return FormatText(LoadText(id), args) + L"\r\n"; }

// The save folder before anything is written into it: protected when the
// setup made it; a line when it lies on a volume without permissions. An
// existing folder that others may write into is refused: they could swap
// the configurator the setup runs with administrator rights, or the boot
// files, between their writing and their protection, or rename the folder
// and fill another one in its place later.
std::wstring ProtectSaveFolder(const std::wstring& folder, bool made, bool* kept) {
    VolumePermissions volume = PermissionsOfVolume(folder);
    *kept = volume.kept;
    if (!volume.kept) return Line(IDS_PROTECT_NO_PERMISSIONS, {volume.fileSystem});
    std::wstring reason;
    if (made && !ProtectPath(folder, true, &reason)) return Line(IDS_PROTECT_FAILED, {folder, reason});
    if (!made && OpenToOthers(folder)) RaiseText(IDS_PROTECT_FOLDER_OPEN, {folder});
    return L"";
}

unsigned RoadText(BootMenuKind menu) {
    return menu == BootMenuKind::BootIni ? IDS_LOG_ROAD_BOOT_INI : IDS_LOG_ROAD_BOOT_MANAGER;
}

std::wstring OutcomeText(InstallResult result) {
    return LoadText(result == InstallResult::Installed ? IDS_INSTALL_OK : IDS_INSTALL_FAILED);
}

void Log(const RunRecord& record, std::wstring* text) {
    *text = RecordText(record);
    std::wstring reason;
    AppendToLog(*text, &reason);  // a log that can't be written fails nothing
}

}  // namespace

std::wstring ProtectInstallFiles(const std::wstring& bootRecord) {
    std::wstring lines;
    for (const std::wstring& file : InstallFilesOf(bootRecord)) {
        std::wstring reason;
        if (IsExistingFile(file) && !ProtectPath(file, false, &reason))
            lines += Line(IDS_PROTECT_FAILED, {file, reason});
    }
    return lines;
}

InstallRun RunInstall(const InstallRequest& request, BootMenuKind menu, const InstallProgress& progress) {
    InstallRun run;
    RunRecord record{IDS_LOG_ACTION_INSTALL, RoadText(menu), request.imageFile, {}, {}, {}, {}};
    const bool made = !IsExistingFolder(request.saveFolder);
    try {
        CheckInstallRequest(request, menu);
        bool kept = true;
        std::wstring notes = ProtectSaveFolder(request.saveFolder, made, &kept);
        run.outcome = InstallImage(request, menu, progress);
        if (kept) notes += ProtectInstallFiles(run.outcome.bootRecord);
        if (kept && notes.empty()) notes = Line(IDS_PROTECT_DONE, {});
        run.outcome.output += notes;
        record.commands.push_back({run.outcome.commandLine, run.outcome.configurator, run.outcome.exitCode});
        record.steps = run.outcome.output.substr(0, run.outcome.output.size() - notes.size())
                           .substr(run.outcome.configurator.size());
        record.notes = notes;
        record.outcome = OutcomeText(run.outcome.result);
    } catch (const AppError& error) {
        record.outcome = error.message;
        Log(record, &run.record);
        throw;
    }
    Log(record, &run.record);
    return run;
}
