// One install as Apply runs it, kept: the install pipeline between the
// protection of the save folder and of the install's files, and the run's
// record appended to the log.
#pragma once

#include <string>

#include "InstallImage.h"

struct InstallRun {
    InstallOutcome outcome;  // its output ends with the lines on the files' protection
    std::wstring record;     // this run's record, as the log holds it
};

// RunInstall: the request, the menu kind, the progress -> the outcome with the
// protection's lines and the record. A folder the setup makes is protected
// before anything is written into it; the install's files after they are
// written (a volume without permissions gets a line saying that anyone may
// change the files). Raises as CheckInstallRequest and InstallImage do,
// and, before anything is written, for an existing folder that others may
// write into; the record of the failure is appended to the log first.
InstallRun RunInstall(const InstallRequest& request, BootMenuKind menu, const InstallProgress& progress);

// ProtectInstallFiles: the boot record of an install -> the lines to show:
// each of its files (".bin", ".dsk", image copy, ".entry") that exists
// protected, or why it could not be. "" when all are.
std::wstring ProtectInstallFiles(const std::wstring& bootRecord);
