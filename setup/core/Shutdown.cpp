/*
 * Passes a request to end Windows to the system, or writes it to a file when the test variable
 * names one. On NT systems the shutdown privilege is switched on just for the call.
 */
#include "Shutdown.h"

#include <cstdio>
#include <string>

#include "HandleGuard.h"
#include "Privileges.h"

namespace {

// The test switch: one line per request into the named file.
bool RecordShutdown(const std::wstring& logPath, UINT flags) {
    // FILE_APPEND_DATA puts each line after those of earlier requests.
    HandleGuard file{CreateFileW(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE) return false;
    char line[64];
    int length = std::snprintf(line, sizeof line, "ExitWindowsEx 0x%X\r\n", flags);
    DWORD written = 0;
    return WriteFile(file.handle, line, static_cast<DWORD>(length), &written, nullptr) != 0;
}

}  // namespace

bool ShutdownSystem(UINT flags) {
    wchar_t logPath[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(SHUTDOWN_LOG_VARIABLE, logPath, MAX_PATH);
    // The length is 0 when the variable is unset or empty, and the size needed when the path does
    // not fit.
    if (length > 0 && length < MAX_PATH) return RecordShutdown(logPath, flags);

    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExW(&version);
    // Windows 9x has no privileges to adjust.
    if (version.dwPlatformId != VER_PLATFORM_WIN32_NT) return ExitWindowsEx(flags, 0) != 0;
    if (!AdjustPrivilege(L"SeShutdownPrivilege", true)) return false;
    bool accepted = ExitWindowsEx(flags, 0) != 0;
    AdjustPrivilege(L"SeShutdownPrivilege", false);
    return accepted;
}
