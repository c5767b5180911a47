/*
 * Deletes, writes and measures files, runs a child process and collects its output, ends Windows,
 * and takes paths apart. The functions keep no state between calls: each opens what it needs, and
 * HandleGuard closes the handles on every way out, including the throws of RaiseErrorFmt. Failures
 * go two ways: extraction and child start raise AppError with a loaded text, while the other
 * system helpers return false, -1 or the path unchanged. Where GetLastError goes into a message,
 * it has to be read before any further system call.
 */
#include "AppUtils.h"

#include <cstdio>
#include <vector>

#include "Texts.h"
#include "resource.h"

namespace {

// Closes a handle when it goes out of scope.
struct HandleGuard {
    // Null and INVALID_HANDLE_VALUE both mean that nothing is open, since CreateFileW fails with
    // the latter while the other calls used here leave the null.
    HANDLE handle = nullptr;
    ~HandleGuard() {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    // Closes early, where later steps depend on it; the null left behind keeps the destructor from
    // closing the same handle twice.
    void close() {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        handle = nullptr;
    }
};

}  // namespace

bool ForceDeleteFile(const std::wstring& path) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        // DeleteFileW refuses a read-only file, so the attributes are replaced before the attempt.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_ARCHIVE);
        DeleteFileW(path.c_str());
    }
    // The result comes from looking again, not from DeleteFileW, so a file that was never there
    // counts as deleted.
    return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

long FileSizeOf(const std::wstring& path) {
    HandleGuard file{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE) return -1;
    DWORD size = SetFilePointer(file.handle, 0, nullptr, FILE_END);
    // INVALID_SET_FILE_POINTER is also a possible low half of a position, so only the last error
    // tells a failure from a length.
    if (size == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
    return static_cast<long>(size);
}

bool ExtractResourceToFile(const std::wstring& name, const std::wstring& path) {
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(self, name.c_str(), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    HGLOBAL loaded = found != nullptr ? LoadResource(self, found) : nullptr;
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    // A null from any of the three calls above is passed down to here, so one check covers them
    // all; past it, found is valid for SizeofResource.
    if (bytes == nullptr) RaiseErrorFmt(LoadText(IDS_RESOURCE_MISSING), {name});
    DWORD size = SizeofResource(self, found);

    // CREATE_ALWAYS is refused on an existing file that is read-only, hidden or system, so the old
    // file goes first.
    ForceDeleteFile(path);
    HandleGuard file{CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                 nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE)
        RaiseErrorFmt(LoadText(IDS_CREATE_FILE_FAILED), {path, SystemErrorText(GetLastError())});
    DWORD written = 0;
    if (!WriteFile(file.handle, bytes, size, &written, nullptr) || written != size) {
        // The code is saved before the cleanup can overwrite it. The handle must be closed before
        // the delete, because the file was opened without sharing; no half-written file is then
        // left behind.
        DWORD code = GetLastError();
        file.close();
        DeleteFileW(path.c_str());
        RaiseErrorFmt(LoadText(IDS_CREATE_FILE_FAILED), {path, SystemErrorText(code)});
    }
    return true;
}

CapturedRun RunAndCapture(const std::wstring& commandLine, const std::wstring& workingFolder) {
    // The TRUE makes both pipe ends inheritable, which the child needs to use the write end as its
    // output.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HandleGuard readEnd, writeEnd;
    CreatePipe(&readEnd.handle, &writeEnd.handle, &inherit, 0);
    // Only the child needs to inherit the write end; the read end stays ours.
    if (readEnd.handle != nullptr) SetHandleInformation(readEnd.handle, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without these two flags CreateProcessW ignores the standard handles and wShowWindow set
    // below.
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd.handle;
    startup.hStdError = writeEnd.handle;

    // A null folder starts the child in this process's current folder.
    const wchar_t* folder = IsExistingFolder(workingFolder) ? workingFolder.c_str() : nullptr;
    // CreateProcessW may write into its command line, so it gets a writable copy with its own
    // terminator.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    PROCESS_INFORMATION process{};
    BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, folder, &startup,
                                  &process);
    // Our copy of the write end must go, or the pipe never reports its end.
    writeEnd.close();
    if (!started) RaiseErrorFmt(LoadText(IDS_RUN_FAILED), {commandLine});
    HandleGuard processHandle{process.hProcess}, threadHandle{process.hThread};

    CapturedRun run;
    char chunk[261 + 1];
    for (;;) {
        DWORD got = 0;
        // Once the child's side of the pipe is closed, ReadFile fails with a broken pipe; that is
        // the normal end of the loop. Reading 261 bytes at most leaves the last place of chunk for
        // the NUL.
        if (!ReadFile(readEnd.handle, chunk, 261, &got, nullptr) || got == 0) break;
        chunk[got] = '\0';
        run.output.append(chunk);  // up to the chunk's first NUL
    }
    // The wait comes after the reading: a child that fills the pipe blocks until someone reads,
    // and waiting first would then never end.
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    return run;
}

bool AdjustPrivilege(const wchar_t* name, bool enable) {
    HandleGuard token;
    // TOKEN_QUERY is needed besides the adjust right because the call below also asks for the
    // previous state.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token.handle)) return false;
    TOKEN_PRIVILEGES wanted{};
    if (!LookupPrivilegeValueW(nullptr, name, &wanted.Privileges[0].Luid)) return false;
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    TOKEN_PRIVILEGES previous{};
    DWORD previousSize = sizeof previous;
    return AdjustTokenPrivileges(token.handle, FALSE, &wanted, sizeof previous, &previous, &previousSize) != 0;
}

namespace {

// The test switch: one line per request into the named file.
bool RecordShutdown(const std::wstring& logPath, UINT flags) {
    // With FILE_APPEND_DATA alone each write goes to the end of the file, so earlier lines stay.
    // Flags of 6 add the line "ExitWindowsEx 0x6".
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
    // A length of 0 means the variable is unset or empty, and the real shutdown follows.
    if (length > 0 && length < MAX_PATH) return RecordShutdown(logPath, flags);

    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExW(&version);
    // Windows outside the NT line has no privileges to enable, so the call is made directly.
    if (version.dwPlatformId != VER_PLATFORM_WIN32_NT) return ExitWindowsEx(flags, 0) != 0;
    if (!AdjustPrivilege(L"SeShutdownPrivilege", true)) return false;
    bool accepted = ExitWindowsEx(flags, 0) != 0;
    // The privilege is held only around the call and is dropped whether or not Windows accepted
    // the request.
    AdjustPrivilege(L"SeShutdownPrivilege", false);
    return accepted;
}

void RaiseError(const std::wstring& message) { throw AppError{message}; }

void RaiseErrorFmt(const std::wstring& fmt, std::initializer_list<std::wstring> args) {
    throw AppError{FormatText(fmt, args)};
}

int ShowMessageBox(const std::wstring& text, const std::wstring& caption, HWND owner, UINT type) {
    std::wstring shown = caption.empty() ? LoadText(IDS_DEFAULT_CAPTION) : caption;
    return MessageBoxW(owner, text.c_str(), shown.c_str(), type);
}

bool IsExistingFile(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return !path.empty() && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsExistingFolder(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return !path.empty() && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::wstring ShortPathOf(const std::wstring& path) {
    // The first call returns the size including the NUL, the second the length without it. A
    // second result that is not smaller than the buffer means the name did not fit, and the path
    // is returned as given.
    DWORD length = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (length == 0) return path;
    std::wstring shortPath(length, L'\0');
    length = GetShortPathNameW(path.c_str(), shortPath.data(), length);
    if (length == 0 || length >= shortPath.size()) return path;
    shortPath.resize(length);
    return shortPath;
}

std::wstring FolderOf(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/:");
    if (slash == std::wstring::npos) return L"";
    // The colon belongs to the drive and is kept: "C:a.txt" gives "C:". "C:\a.txt" also gives
    // "C:", which JoinPath turns back into the root.
    if (path[slash] == L':') return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    // A folder that is empty or made only of separators leaves nothing to keep, and the result is
    // "\name".
    size_t end = folder.find_last_not_of(L"\\/");
    std::wstring joined = end == std::wstring::npos ? std::wstring() : folder.substr(0, end + 1);
    return joined + L"\\" + name;
}

std::wstring FileNameOf(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/:");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring ChangeExtension(const std::wstring& path, const std::wstring& ext) {
    size_t slash = path.find_last_of(L"\\/:");
    size_t dot = path.find_last_of(L'.');
    // A dot before the last separator belongs to a folder: "C:\v1.2\setup" with ".ini" becomes
    // "C:\v1.2\setup.ini".
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return path + ext;
    return path.substr(0, dot) + ext;
}

bool SetFileAttributesChecked(const std::wstring& path, DWORD attributes) {
    // Wine keeps hidden and system apart from read-only and, without root,
    // loses them when all three come in one call: hidden and system first.
    DWORD first = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    // Having no attributes is expressed as FILE_ATTRIBUTE_NORMAL. Read-only, hidden and system
    // together (7) are set as 6 and then 7; read-only alone (1) as normal and then 1.
    if (first == 0) first = FILE_ATTRIBUTE_NORMAL;
    SetFileAttributesW(path.c_str(), first);
    if (attributes != first) SetFileAttributesW(path.c_str(), attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes);
    DWORD now = GetFileAttributesW(path.c_str());
    const DWORD watched = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    // Only the three watched bits are compared, so a difference in another one, such as archive,
    // is no failure.
    return now != INVALID_FILE_ATTRIBUTES && (now & watched) == (attributes & watched);
}
