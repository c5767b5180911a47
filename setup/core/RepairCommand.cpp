/*
 * Turns the repair command line into an exit code, taking the boot record's path as the second and
 * last parameter.
 */
#include "RepairCommand.h"

#include <windows.h>

#include "BootRoad.h"
#include "InstallCheck.h"
#include "InstallRemoval.h"

bool IsRepairCommand(const std::vector<std::wstring>& parameters) {
    return !parameters.empty() &&
           (_wcsicmp(parameters[0].c_str(), L"/repair") == 0 || _wcsicmp(parameters[0].c_str(), L"-repair") == 0);
}

int RunRepairCommand(const std::vector<std::wstring>& parameters) {
    if (parameters.size() != 2 || !IsOurBootRecord(parameters[1])) return REPAIR_NO_INSTALL;
    RepairRun run = RepairInstall(parameters[1], BootMenuOfThisSystem());
    // When run.ran is false the first check stands; otherwise the check made afterwards decides.
    const InstallCheckRun& last = run.ran ? run.after : run.before;
    return last.state == InstallState::Intact ? REPAIR_INTACT : REPAIR_NOT_INTACT;
}
