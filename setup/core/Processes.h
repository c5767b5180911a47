// Running another program invisibly with its output captured: the
// configurator and bcdedit.
#pragma once

#include <windows.h>

#include <string>

struct CapturedRun {
    DWORD exitCode = 0;
    std::string output;  // standard output and error as the child wrote them
};

// RunAndCapture: command line (its first token names the program), working
// folder (used when it exists) -> exit code and everything the child wrote
// to its standard output and error, through one pipe, hidden. Waits without
// a time limit. Raises "运行命令行[%s]出错" with the system's reason when the
// program cannot start.
CapturedRun RunAndCapture(const std::wstring& commandLine, const std::wstring& workingFolder);
