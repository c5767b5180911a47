// The setup's free helpers for everything that touches the system beyond
// its windows: deleting, measuring and writing files, running the
// configurator with its output captured, restarting Windows, raising the
// general error and showing message boxes. No state, no classes.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>

#include "AppError.h"

// ForceDeleteFile: path -> true when no file of that name exists afterwards
// (also when there was none). Clears read-only, hidden and system first.
// Failure value: false (in use, no rights).
bool ForceDeleteFile(const std::wstring& path);

// FileSizeOf: path -> its length in bytes. Failure value: -1 (missing, or
// locked against shared reading).
long FileSizeOf(const std::wstring& path);

// ExtractResourceToFile: name of one of the program's raw-data resources,
// path -> true, the file holding the resource's bytes. Raises "Resource %s
// not found" or the file-creation error naming the path.
bool ExtractResourceToFile(const std::wstring& name, const std::wstring& path);

struct CapturedRun {
    DWORD exitCode = 0;
    std::string output;  // standard output and error as the child wrote them
};

// RunAndCapture: command line (its first token names the program), working
// folder (used when it exists) -> exit code and everything the child wrote
// to its standard output and error, through one pipe, hidden. Waits without
// a time limit. Raises "运行命令行[%s]出错" when the program cannot start.
CapturedRun RunAndCapture(const std::wstring& commandLine, const std::wstring& workingFolder);

// AdjustPrivilege: privilege name, enable -> whether the process token took
// the change. Failure value: false.
bool AdjustPrivilege(const wchar_t* name, bool enable);

// The environment variable that makes ShutdownSystem append what it would
// do to the file it names instead of ending Windows (for tests).
inline constexpr wchar_t SHUTDOWN_LOG_VARIABLE[] = L"QUORVEX_SHUTDOWN_LOG";

// ShutdownSystem: ExitWindowsEx flags -> whether Windows accepted them.
// Failure value: false (no privilege, refused); nothing is shown.
bool ShutdownSystem(UINT flags);

// RaiseError: message -> does not return; raises the general error.
[[noreturn]] void RaiseError(const std::wstring& message);

// RaiseErrorFmt: format with "%s" places, arguments -> does not return.
[[noreturn]] void RaiseErrorFmt(const std::wstring& fmt, std::initializer_list<std::wstring> args);

// ShowMessageBox: text, caption (empty: "＝^0^＝"), owner, MB_ flags -> the
// id of the button pressed.
int ShowMessageBox(const std::wstring& text, const std::wstring& caption, HWND owner, UINT type);

// Small file-system questions the windows and the pipeline ask.
bool IsExistingFile(const std::wstring& path);
bool IsExistingFolder(const std::wstring& path);
// The 8.3 short form of an existing path; the path itself where the volume
// has no short names.
std::wstring ShortPathOf(const std::wstring& path);
// The path's folder part without a trailing backslash ("" when none).
std::wstring FolderOf(const std::wstring& path);
// The path with its extension (after the last dot of the file name part)
// replaced by ext, which starts with a dot.
std::wstring ChangeExtension(const std::wstring& path, const std::wstring& ext);
// The file name part of the path.
std::wstring FileNameOf(const std::wstring& path);
// JoinPath: folder, name -> folder\name with exactly one separator between
// them, whatever separators the folder ends with: "C:\" and "C:\BOOT\"
// give "C:\name" and "C:\BOOT\name". A bare drive "C:" gives its root.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);
// Sets exactly the given attributes and reads them back: true when they held.
bool SetFileAttributesChecked(const std::wstring& path, DWORD attributes);
