// The install pipeline behind Apply, without a window: the checks of the
// four settings, the files in the save folder, the configurator's run, the
// boot menu line, and the outcome the window then shows.
#pragma once

#include <string>

#include "BootManagerEntry.h"
#include "BootRoad.h"

// The four settings of an install as read from the fields at Apply.
struct InstallRequest {
    std::wstring imageFile;
    std::wstring menuText;
    std::wstring bootFile;
    std::wstring saveFolder;
};

enum class InstallResult {
    Installed,           // the configurator succeeded and the boot menu has its line
    ConfiguratorFailed,  // the configurator's exit code was not CONFIGURATOR_SUCCESS; no menu line
    BootManagerFailed,   // the configurator succeeded, the boot manager's entry did not
};

struct InstallOutcome {
    InstallResult result = InstallResult::ConfiguratorFailed;
    std::wstring output;      // for the result view: the configurator's output, then the boot manager's runs
    BootManagerChange entry;  // the boot manager's change (its road only)
    std::wstring commandLine;    // the configurator's, for the log
    std::wstring configurator;   // what the configurator printed
    unsigned long exitCode = 0;  // and its exit code
    std::wstring bootRecord;     // the ".bin" as the menu names it
};

// CheckInstallRequest: request, the system's menu kind -> returns when the
// install may start, the save folder made with its parents; raises the
// first check that fails (image, menu text, boot file, save folder,
// firmware and disk), before anything is written.
void CheckInstallRequest(const InstallRequest& request, BootMenuKind menu);

// InstallImage: a checked request, the menu kind -> the outcome: the image
// copy, the boot record and the loader in the save folder (hidden, system,
// read-only whatever the outcome), the configurator run and gone again,
// and on its success the boot menu line. Raises on a copy, payload or
// start of the configurator that fails and on a BOOT.ini that cannot be
// written (the result view not shown then).
InstallOutcome InstallImage(const InstallRequest& request, BootMenuKind menu);

// AddBootMenuEntry: boot file, menu text, the boot record's short path ->
// returns with the line in BOOT.ini; raises "Unable to write to %s" when
// the file cannot take it, and the not-ANSI message for the text.
void AddBootMenuEntry(const std::wstring& bootFile, const std::wstring& menuText, const std::wstring& bootRecord);
