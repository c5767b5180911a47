// Files and paths: deleting, measuring and writing files, writing out a
// payload, and the small path questions the windows and the pipeline ask.
#pragma once

#include <windows.h>

#include <string>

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
// ForceDirectories: folder -> true, the folder with every missing parent.
// Failure value: false.
bool ForceDirectories(const std::wstring& folder);
