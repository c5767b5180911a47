/*
 * Makes, reads, compares and removes files and folders for tests through the wide Windows API.
 * FreshFolder clears a path with RemoveTree and creates it anew, and MakeFile fills a buffer that
 * WriteBytes stores. Listing reads each file back with ReadBytes to build a map that can be
 * compared. Failing to create a folder or open a file for writing throws, while failed reads and
 * lookups give a marker or an empty value.
 */
#include "files.h"

#include <cwctype>
#include <stdexcept>
#include <vector>

namespace files {

void RemoveTree(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        // DeleteFileW refuses a read-only file, so the attributes are reset first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
        return;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            // Without this test the recursion would follow "." into the same folder again and ".."
            // up into the parent.
            if (name != L"." && name != L"..") RemoveTree(path + L"\\" + name);
        } while (FindNextFileW(search, &found));
        // The search keeps the folder open, so it is closed before RemoveDirectoryW.
        FindClose(search);
    }
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(path.c_str());
}

std::wstring FreshFolder(const std::wstring& path) {
    RemoveTree(path);
    // Creates the last folder of the path alone, so its parent must exist. A leftover that
    // RemoveTree couldn't delete also ends here, since CreateDirectoryW fails on an existing name.
    if (!CreateDirectoryW(path.c_str(), nullptr)) throw std::runtime_error("cannot make a test folder");
    return path;
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write a test file");
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::string ReadBytes(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // Any failure to open gives this marker, not just a missing file.
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

void MakeFile(const std::wstring& path, long size) {
    std::string bytes(static_cast<size_t>(size), '\0');
    // i * 7 alone would repeat every 256 bytes; i / 512 makes neighbouring 512-byte blocks differ.
    // Byte 0 is 0, byte 1 is 7, and byte 512 is (3584 + 1) & 0xFF = 1.
    for (long i = 0; i < size; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>((i * 7 + i / 512) & 0xFF);
    WriteBytes(path, bytes);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

DWORD Attributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

std::wstring ShortName(const std::wstring& path) {
    wchar_t buffer[MAX_PATH * 2] = {};
    DWORD length = GetShortPathNameW(path.c_str(), buffer, MAX_PATH * 2);
    return length == 0 ? L"" : buffer;
}

std::wstring LongName(const std::wstring& path) {
    wchar_t buffer[MAX_PATH * 2] = {};
    DWORD length = GetLongPathNameW(path.c_str(), buffer, MAX_PATH * 2);
    return length == 0 ? L"" : buffer;
}

bool Is83(const std::wstring& path) {
    // Without a backslash find_last_of gives npos, and npos + 1 is 0: the whole text is the name.
    std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
    size_t dot = name.find(L'.');
    std::wstring base = name.substr(0, dot);
    std::wstring ext = dot == std::wstring::npos ? L"" : name.substr(dot + 1);
    // The split is at the first dot, so "a.b.c" leaves the extension "b.c", short enough but
    // refused for its dot.
    if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find(L'.') != std::wstring::npos) return false;
    for (wchar_t c : name)
        if (c == L' ' || c > 0x7E) return false;
    return true;
}

std::string Utf8(const std::wstring& wide) {
    // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered here.
    if (wide.empty()) return "";
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                     nullptr);
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr, nullptr);
    return text;
}

std::wstring Narrow(const std::wstring& wide) { return wide; }

std::map<std::wstring, std::string> Listing(const std::wstring& folder) {
    std::map<std::wstring, std::string> listing;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    // A folder that can't be searched gives the same empty map as an empty one.
    if (search == INVALID_HANDLE_VALUE) return listing;
    do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        for (wchar_t& c : name) c = towlower(c);
        const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
        // A hidden, read-only file holding "x" becomes "3:x" (2 + 1). Other attributes, such as
        // archive, are masked out and can't make two listings differ.
        listing[name] = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                            ? std::string("<folder>")
                            : std::to_string(found.dwFileAttributes & kept) + ":" + ReadBytes(folder + L"\\" + found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return listing;
}

}  // namespace files

