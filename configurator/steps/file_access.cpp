#include "file_access.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#ifdef _WIN32
std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string narrow(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
    return utf8;
}

std::string system_message(unsigned long error) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                       FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (n != 0 && text != nullptr) out = narrow(std::wstring(text, n));
    if (text != nullptr) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    if (out.empty()) {
        char code[32];
        std::snprintf(code, sizeof code, "system error %lu", error);
        out = code;
    }
    return out;
}

namespace {

int errno_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return EACCES;
        default: return EIO;
    }
}

std::FILE* open_file(const std::string& path, const wchar_t* mode) { return _wfopen(widen(path).c_str(), mode); }

}  // namespace

FileFacts facts_of(const std::string& path) {
    FileFacts facts;
    // No access asked: only the file's attributes and identity are read.
    HANDLE h = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        facts.error_number = errno_of(GetLastError());
        facts.kind = facts.error_number == ENOENT ? FileKind::missing : FileKind::unreadable;
        return facts;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
        facts.error_number = errno_of(GetLastError());
        CloseHandle(h);
        return facts;
    }
    CloseHandle(h);
    facts.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::folder
                 : (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) ? FileKind::other
                                                                     : FileKind::file;
    facts.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    facts.volume = info.dwVolumeSerialNumber;
    facts.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return facts;
}
#else
namespace {

std::FILE* open_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

}  // namespace

FileFacts facts_of(const std::string& path) {
    FileFacts facts;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        facts.error_number = errno;
        facts.kind = errno == ENOENT || errno == ENOTDIR ? FileKind::missing : FileKind::unreadable;
        return facts;
    }
    facts.kind = S_ISREG(st.st_mode) ? FileKind::file : S_ISDIR(st.st_mode) ? FileKind::folder : FileKind::other;
    facts.size = static_cast<std::uint64_t>(st.st_size);
    facts.volume = static_cast<std::uint64_t>(st.st_dev);
    facts.index = static_cast<std::uint64_t>(st.st_ino);
    return facts;
}
#endif

#ifdef _WIN32
#define MODE(text) L##text
#else
#define MODE(text) text
#endif

bool same_file(const FileFacts& a, const FileFacts& b) { return a.volume == b.volume && a.index == b.index; }

bool read_whole_file(const std::string& path, FileBytes& bytes, int& error_number) {
    errno = 0;
    std::FILE* f = open_file(path, MODE("rb"));
    if (f == nullptr) {
        error_number = errno != 0 ? errno : EIO;
        return false;
    }
    bytes.clear();
    unsigned char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    const bool failed = std::ferror(f) != 0;
    error_number = failed ? (errno != 0 ? errno : EIO) : 0;
    std::fclose(f);
    return !failed;
}
