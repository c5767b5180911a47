// The repair from the setup's command line, for scripts:
//
//     Quorvex.exe /repair D:\BOOT\MYFLOP~1.bin
//
// checks the install of that boot record, repairs it in place when it has
// moved, and checks it again; no window opens. The run's record goes to
// the log. Exit code 0: the install is intact (it was, or it is after the
// repair); 1: it is not (the log's record says why); 2: no such install
// (the path is missing or names no boot record of this program).
#pragma once

#include <string>
#include <vector>

// IsRepairCommand: the program's parameters -> whether they ask for the
// repair ("/repair" or "-repair" first, in any case).
bool IsRepairCommand(const std::vector<std::wstring>& parameters);

// RunRepairCommand: the program's parameters -> the exit code above.
int RunRepairCommand(const std::vector<std::wstring>& parameters);
