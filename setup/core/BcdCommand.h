// Command lines for bcdedit.exe: each argument quoted so that the program's
// argument parser gives it back unchanged, and the place of the system's
// bcdedit.exe as this process can reach it.
#pragma once

#include <string>
#include <vector>

// QuoteArgument: one argument -> its form on a command line: unchanged
// when it has no blank, tab or double quote and is not empty; else in
// double quotes, each quote escaped with a backslash and the backslashes
// before a quote (or before the closing quote) doubled.
std::wstring QuoteArgument(const std::wstring& argument);

// CommandLineOf: program path and arguments -> the command line, the
// program in quotes, the arguments quoted as QuoteArgument does.
std::wstring CommandLineOf(const std::wstring& program, const std::vector<std::wstring>& arguments);

// BcdeditPath: -> the system's bcdedit.exe: in System32, or for a 32-bit
// process on 64-bit Windows through %SystemRoot%\Sysnative, since System32
// is redirected to the 32-bit folder for it (which holds no bcdedit.exe).
std::wstring BcdeditPath();
