#include "Processes.h"

#include <vector>

#include "Errors.h"
#include "Files.h"
#include "HandleGuard.h"
#include "Texts.h"
#include "resource.h"

CapturedRun RunAndCapture(const std::wstring& commandLine, const std::wstring& workingFolder) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HandleGuard readEnd, writeEnd;
    CreatePipe(&readEnd.handle, &writeEnd.handle, &inherit, 0);
    // Only the child needs to inherit the write end; the read end stays ours.
    if (readEnd.handle != nullptr) SetHandleInformation(readEnd.handle, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd.handle;
    startup.hStdError = writeEnd.handle;

    const wchar_t* folder = IsExistingFolder(workingFolder) ? workingFolder.c_str() : nullptr;
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    PROCESS_INFORMATION process{};
    // A start the system calls an internal error never ran the program (Wine
    // answers so now and then when many programs start at once): it is
    // tried again, a few times; every other refusal is final.
    BOOL started = FALSE;
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 3; ++attempt) {
        started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, folder, &startup, &process);
        error = started ? ERROR_SUCCESS : GetLastError();
        if (started || error != ERROR_INTERNAL_ERROR) break;
        Sleep(100);
    }
    // Our copy of the write end must go, or the pipe never reports its end.
    writeEnd.close();
    if (!started) RaiseText(IDS_RUN_FAILED_BECAUSE, {commandLine, SystemErrorText(error)});
    HandleGuard processHandle{process.hProcess}, threadHandle{process.hThread};

    CapturedRun run;
    char chunk[261 + 1];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(readEnd.handle, chunk, 261, &got, nullptr) || got == 0) break;
        chunk[got] = '\0';
        run.output.append(chunk);  // up to the chunk's first NUL
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    return run;
}
