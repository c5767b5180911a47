#include "file_access.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#ifdef _WIN32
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
