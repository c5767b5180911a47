/*
 * Switches one named privilege on or off in the token of the running process.
 */
#include "Privileges.h"

#include <windows.h>

#include "HandleGuard.h"

bool AdjustPrivilege(const wchar_t* name, bool enable) {
    HandleGuard token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token.handle)) return false;
    TOKEN_PRIVILEGES wanted{};
    if (!LookupPrivilegeValueW(nullptr, name, &wanted.Privileges[0].Luid)) return false;
    wanted.PrivilegeCount = 1;
    // Attributes of 0 disable the privilege but leave it in the token, so a later call can enable
    // it again.
    wanted.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    TOKEN_PRIVILEGES previous{};
    DWORD previousSize = sizeof previous;
    return AdjustTokenPrivileges(token.handle, FALSE, &wanted, sizeof previous, &previous, &previousSize) != 0;
}
