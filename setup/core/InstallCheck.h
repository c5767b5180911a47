// An install already on the disk, checked and repaired in place: the
// configurator run with -c compares the sectors its files lie on with what
// the install patched (the disk's optimiser moves files, which breaks the
// boot); a repair runs the configurator again on the same files, leaves the
// menu line or entry as it is, and checks again.
#pragma once

#include <string>

#include "BootRoad.h"
#include "RunLog.h"

enum class InstallState {
    Intact,   // the configurator's check passed
    Moved,    // a file lies elsewhere, or holds other bytes, than the boot files say: a repair mends it
    Damaged,  // a file is missing or not ours: only a new install mends it
    Unknown,  // the check could not be made (the configurator could not read the disk)
};

struct InstallCheckRun {
    InstallState state = InstallState::Unknown;
    LoggedCommand command;  // the configurator's run
};

// StateText: a state -> its string-table id.
unsigned StateText(InstallState state);

// StateOfCheck: the check's exit code and output -> the state it tells.
InstallState StateOfCheck(unsigned long exitCode, const std::wstring& output);

// CheckInstall: an install's boot record -> the check of its ".bin", ".dsk"
// and image copy. The configurator is written beside them for the run and
// deleted after it. Failure value: Unknown, with the reason as the output
// when the configurator could not be written or started.
InstallCheckRun CheckInstall(const std::wstring& bootRecord);

struct RepairRun {
    InstallCheckRun before, after;  // after: only when the repair ran
    bool ran = false;               // the install was moved, and the configurator ran again
    LoggedCommand repair;
    std::wstring record;            // this run's record, as the log holds it
};

// RepairInstall: an install's boot record and the road -> the check; when
// it finds the install moved, the configurator run again on the same files
// (their attributes and protection put back), and the check again. The
// record goes to the log. Failure value: ran false (nothing to repair, or
// the install can't be repaired in place).
RepairRun RepairInstall(const std::wstring& bootRecord, BootMenuKind road);
