// Ending or restarting Windows after an install.
#pragma once

#include <windows.h>

// The environment variable that makes ShutdownSystem append what it would
// do to the file it names instead of ending Windows (for tests).
inline constexpr wchar_t SHUTDOWN_LOG_VARIABLE[] = L"QUORVEX_SHUTDOWN_LOG";

// ShutdownSystem: ExitWindowsEx flags -> whether Windows accepted them.
// Failure value: false (no privilege, refused); nothing is shown.
bool ShutdownSystem(UINT flags);
