/*
 * Deletes, measures and writes files, creates folders, and takes paths apart. The path helpers
 * from FolderOf to ChangeExtension work on the text alone, while the others ask the file system.
 * Operations that change something mostly judge success by looking at the disk afterwards rather
 * than by the call's own result. Only ExtractResourceToFile raises errors; the rest report failure
 * through their return value.
 */
#include "Files.h"

#include "Errors.h"
#include "HandleGuard.h"
#include "Texts.h"
#include "resource.h"

bool ForceDeleteFile(const std::wstring& path) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_ARCHIVE);
        DeleteFileW(path.c_str());
    }
    // The name's absence decides, not DeleteFileW's result, so a folder of that name also gives
    // false.
    return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

long FileSizeOf(const std::wstring& path) {
    HandleGuard file{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE) return -1;
    DWORD size = SetFilePointer(file.handle, 0, nullptr, FILE_END);
    // 0xFFFFFFFF is both the failure mark and a possible position; only the last error tells them
    // apart.
    if (size == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
    return static_cast<long>(size);
}

bool ExtractResourceToFile(const std::wstring& name, const std::wstring& path) {
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(self, name.c_str(), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    HGLOBAL loaded = found != nullptr ? LoadResource(self, found) : nullptr;
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    // A null from any of the three steps above ends up here, and RaiseText does not return.
    if (bytes == nullptr) RaiseText(IDS_RESOURCE_MISSING, {name});
    DWORD size = SizeofResource(self, found);

    // CREATE_ALWAYS is denied on an existing read-only, hidden or system file, so the old one is
    // removed first.
    ForceDeleteFile(path);
    HandleGuard file{CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                 nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE)
        RaiseText(IDS_CREATE_FILE_FAILED, {path, SystemErrorText(GetLastError())});
    DWORD written = 0;
    if (!WriteFile(file.handle, bytes, size, &written, nullptr) || written != size) {
        // The code is saved before closing and deleting can change it; the unshared handle must be
        // closed for the delete to work.
        DWORD code = GetLastError();
        file.close();
        DeleteFileW(path.c_str());
        RaiseText(IDS_CREATE_FILE_FAILED, {path, SystemErrorText(code)});
    }
    return true;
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
    // This first call counts the terminating null, the second does not: for "C:\BOOT" 8, then 7. A
    // second result of 8 or more means the name no longer fits, and the long path is returned.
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
    // The colon stays, since "C:" names a drive: "C:X" gives "C:", and so does "C:\X", cut at its
    // backslash.
    if (path[slash] == L':') return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    size_t end = folder.find_last_not_of(L"\\/");
    // An empty folder, or one of separators only, leaves nothing, so the result is "\name".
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
    // A dot before the last separator belongs to a folder: "C:\A.B\FILE" gets ext appended instead
    // of being cut at "A".
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return path + ext;
    return path.substr(0, dot) + ext;
}

bool SetFileAttributesChecked(const std::wstring& path, DWORD attributes) {
    // Wine keeps hidden and system apart from read-only and, without root,
    // loses them when all three come in one call: hidden and system first.
    DWORD first = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    // FILE_ATTRIBUTE_NORMAL stands for no attributes at all; this case arises for 0 or read-only
    // alone.
    if (first == 0) first = FILE_ATTRIBUTE_NORMAL;
    SetFileAttributesW(path.c_str(), first);
    if (attributes != first) SetFileAttributesW(path.c_str(), attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes);
    DWORD now = GetFileAttributesW(path.c_str());
    const DWORD watched = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    // Only these three bits are compared, so a differing archive bit does not count as failure.
    return now != INVALID_FILE_ATTRIBUTES && (now & watched) == (attributes & watched);
}

bool ForceDirectories(const std::wstring& folder) {
    if (folder.empty()) return false;
    if (IsExistingFolder(folder)) return true;
    std::wstring parent = FolderOf(folder);
    // Parents are made first, from the top down: "C:\A\B" recurses to "C:\A", whose parent "C:"
    // stops the recursion at the colon.
    if (!parent.empty() && parent != folder && parent.back() != L':' && !ForceDirectories(parent)) return false;
    // Creation fails when the folder is already there, as for "C:\A\" after its parent step made
    // "C:\A"; the second check turns that into success.
    return CreateDirectoryW(folder.c_str(), nullptr) != 0 || IsExistingFolder(folder);
}
