// The repair from the setup's command line, for scripts:
//
//     Quorvex.exe /repair D:\BOOT\MYFLOP~1.bin
//
// checks the install of that boot record, repairs it in place when it has
// moved, and checks it again; no window opens. The run's record goes to
// the log. Its exit code is one of these three.
#pragma once

#include <string>
#include <vector>

// The install is intact (it was, or it is after the repair).
inline constexpr int REPAIR_INTACT = 0;
// It is not: the log's record says why.
inline constexpr int REPAIR_NOT_INTACT = 1;
// No such install: the path is missing or names no boot record of this program.
inline constexpr int REPAIR_NO_INSTALL = 2;

// IsRepairCommand: the program's parameters -> whether they ask for the
// repair ("/repair" or "-repair" first, in any case).
bool IsRepairCommand(const std::vector<std::wstring>& parameters);

// RunRepairCommand: the program's parameters -> REPAIR_INTACT, REPAIR_NOT_INTACT or
// REPAIR_NO_INSTALL.
int RunRepairCommand(const std::vector<std::wstring>& parameters);
