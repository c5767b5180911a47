/*
 * Looks up what a path leads to and reads files whole into memory, with one implementation for
 * Windows and one for POSIX systems behind the same functions. A look with facts_of gives the
 * volume and index pair that identifies a file. A later read_held_file compares that pair with the
 * stream it has just opened, so a name that now leads to another file is caught before its bytes
 * are read. Both readers share one loop and hand failures back as errno-style numbers.
 */
#include "file_access.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <climits>
#include <sys/stat.h>
#include <unistd.h>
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

// The identity of an open stream's file, or false.
bool identity_of(std::FILE* f, FileFacts& facts) {
    // The handle still belongs to the stream: fclose closes it, so this function must not.
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    BY_HANDLE_FILE_INFORMATION info;
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return false;
    facts.volume = info.dwVolumeSerialNumber;
    facts.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

}  // namespace

FileFacts facts_of(const std::string& path) {
    FileFacts facts;
    // No access asked: only the file's attributes and identity are read.
    HANDLE h = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        facts.error_number = errno_of(GetLastError());
        // Only a name that leads nowhere counts as missing; a sharing violation becomes EACCES and
        // so counts as unreadable.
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

bool identity_of(std::FILE* f, FileFacts& facts) {
    struct stat st;
    if (::fstat(fileno(f), &st) != 0) return false;
    facts.volume = static_cast<std::uint64_t>(st.st_dev);
    facts.index = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

}  // namespace

FileFacts facts_of(const std::string& path) {
    FileFacts facts;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        facts.error_number = errno;
        // ENOTDIR means that a part of the path before its last name is not a folder, so nothing
        // can exist below it.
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
// _wfopen takes a wide mode string and fopen a narrow one; the macro lets read_file be written
// once for both.
#define MODE(text) L##text
#else
#define MODE(text) text
#endif

std::string path_of_descriptor(int descriptor) {
#ifdef _WIN32
    (void)descriptor;
    return "";
#else
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    // A pipe or socket has a link text such as pipe:[4711], without a leading slash, which is no
    // path.
    if (n <= 0 || buffer[0] != '/') return "";
    const std::string path(buffer, static_cast<std::size_t>(n));
    // The system marks a file whose last name is gone.
    if (path.size() > 10 && path.compare(path.size() - 10, 10, " (deleted)") == 0) return "";
    return path;
#endif
}

// Compares the identity alone, never kind or size, so both sides must come from a look that
// succeeded: facts left at their defaults are equal too.
bool same_file(const FileFacts& a, const FileFacts& b) { return a.volume == b.volume && a.index == b.index; }

namespace {

// Reads `path` whole; with `held`, only when the opened file is that one.
bool read_file(const std::string& path, const FileFacts* held, FileBytes& bytes, int& error_number, bool& changed) {
    changed = false;
    // Cleared so that an open that fails without setting errno is not given an older cause; it
    // then falls back to EIO, and a false return has a nonzero number.
    errno = 0;
    std::FILE* f = open_file(path, MODE("rb"));
    if (f == nullptr) {
        error_number = errno != 0 ? errno : EIO;
        return false;
    }
    if (held != nullptr) {
        FileFacts now;
        // Asked of the open stream, not of the path again, because the name could move to another
        // file between two lookups. The caller's bytes are still untouched here.
        if (!identity_of(f, now) || !same_file(now, *held)) {
            std::fclose(f);
            changed = true;
            error_number = EIO;
            return false;
        }
    }
    bytes.clear();
    unsigned char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    const bool failed = std::ferror(f) != 0;
    // Worked out before fclose, which may change errno. After a read error the bytes read so far
    // stay in the vector.
    error_number = failed ? (errno != 0 ? errno : EIO) : 0;
    std::fclose(f);
    return !failed;
}

}  // namespace

bool read_whole_file(const std::string& path, FileBytes& bytes, int& error_number) {
    bool changed = false;
    return read_file(path, nullptr, bytes, error_number, changed);
}

bool read_held_file(const std::string& path, const FileFacts& held, FileBytes& bytes, int& error_number,
                    bool& changed) {
    return read_file(path, &held, bytes, error_number, changed);
}
