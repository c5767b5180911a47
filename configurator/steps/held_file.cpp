/*
 * Keeps one file held against other runs while it is read, rewritten in place and flushed. The
 * constructor takes the hold and records the file's identity; the other operations refuse when
 * there is no hold, and failures leave their number and text through fail. On Windows a single
 * handle does all the work and its sharing mode is the hold. Elsewhere a read-only descriptor
 * carries an flock for the object's whole life, while each write goes through a descriptor of its
 * own, opened by path and checked against the recorded identity. That descriptor passes from
 * writable to write_all to flush, which closes it.
 */
#include "held_file.h"

#include <cerrno>
#include <cstring>

#include "cause_lines.h"
#include "device.h"
#include "file_access.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifndef _WIN32
namespace {

constexpr const char* CHANGED = cause::HELD_FILE_RENAMED;

}  // namespace
#endif

// Returns false so that a caller can fail and return in one statement. A number of 0 becomes EIO,
// and an empty reason is replaced by the system's text for the number.
bool HeldFile::fail(int error_number, std::string reason) {
    error_ = error_number != 0 ? error_number : EIO;
    reason_ = reason.empty() ? std::strerror(error_) : std::move(reason);
    return false;
}

#ifdef _WIN32

namespace {

int errno_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_WRITE_PROTECT: return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        default: return EIO;
    }
}

}  // namespace

HeldFile::HeldFile(const std::string& path) : path_(path) {
    // Reading and writing, sharing reading only: every other opener that
    // wants to write (a second install included) is turned away until the
    // handle is closed.
    HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    // Settled by this first open only; the read-only retry below must not turn it true.
    writable_ = h != INVALID_HANDLE_VALUE;
    if (error == ERROR_ACCESS_DENIED) {
        // A read-only file is still held against writers; writable() then
        // says it can't be written.
        h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        // When the retry succeeds, error still holds the first open's code, so the test below goes
        // by the handle.
        if (h == INVALID_HANDLE_VALUE) error = GetLastError();
    }
    if (h == INVALID_HANDLE_VALUE) {
        hold_ = error == ERROR_SHARING_VIOLATION ? Hold::busy : Hold::failed;
        fail(errno_of(error), system_message(error));
        return;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
        error = GetLastError();
        CloseHandle(h);
        fail(errno_of(error), system_message(error));
        return;
    }
    identity_.kind = FileKind::file;
    identity_.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    identity_.volume = info.dwVolumeSerialNumber;
    identity_.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    // Stored only once everything has succeeded: the failing paths close h themselves, and the
    // destructor must not close it again.
    handle_ = h;
    hold_ = Hold::held;
}

HeldFile::~HeldFile() {
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

bool HeldFile::writable() {
    if (hold_ != Hold::held) return false;
    if (!writable_) return fail(EACCES, system_message(ERROR_ACCESS_DENIED));
    return true;
}

bool HeldFile::read_all(FileBytes& bytes) {
    if (hold_ != Hold::held) return false;
    HANDLE h = static_cast<HANDLE>(handle_);
    bytes.clear();
    // Reads and writes move the handle's one file position, so each pass starts by going back to
    // 0. The value INVALID_SET_FILE_POINTER can also be the low half of a real position, which is
    // why the last error is asked too.
    if (SetFilePointer(h, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
        const DWORD error = GetLastError();
        return fail(errno_of(error), system_message(error));
    }
    unsigned char chunk[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(h, chunk, sizeof chunk, &got, nullptr)) {
            const DWORD error = GetLastError();
            return fail(errno_of(error), system_message(error));
        }
        // A successful read of no bytes is the end of the file.
        if (got == 0) return true;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
}

// Overwrites from the first byte and never shortens the file: whatever lies past the given bytes
// stays. A failure partway leaves the start new and the rest old.
bool HeldFile::write_all(const FileBytes& bytes) {
    if (!writable()) return false;
    HANDLE h = static_cast<HANDLE>(handle_);
    if (SetFilePointer(h, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
        const DWORD error = GetLastError();
        return fail(errno_of(error), system_message(error));
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        // At most 1 MiB a call, which also keeps the count within a DWORD: 2.5 MiB goes out as
        // 1,048,576, 1,048,576 and 524,288 bytes.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        if (!WriteFile(h, bytes.data() + done, chunk, &wrote, nullptr)) {
            const DWORD error = GetLastError();
            return fail(errno_of(error), system_message(error));
        }
        // Without this, a write that succeeds with no bytes would repeat for ever.
        if (wrote == 0) return fail(ENOSPC, "the system wrote only part of the bytes");
        done += wrote;
    }
    return true;
}

bool HeldFile::flush() {
    if (hold_ != Hold::held) return false;
    // The file's own data and records through the held handle (no second
    // handle could write to it), then the volume's records where the
    // volume can be opened.
    if (writable_ && !FlushFileBuffers(static_cast<HANDLE>(handle_))) {
        const DWORD error = GetLastError();
        return fail(errno_of(error), system_message(error));
    }
    std::string reason;
    if (!flush_file(path_.c_str(), reason)) return fail(EIO, reason);
    return true;
}


std::string HeldFile::real_path() const { return ""; }

#else

HeldFile::HeldFile(const std::string& path) : path_(path) {
    // flock needs no write access, so a file that this user may only read can still be held;
    // writable() finds that out later.
    lock_fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (lock_fd_ < 0) {
        fail(errno, "");
        return;
    }
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may change errno.
        const int error = errno;
        ::close(lock_fd_);
        lock_fd_ = -1;
        hold_ = error == EWOULDBLOCK ? Hold::busy : Hold::failed;
        fail(error, "");
        return;
    }
    struct stat st;
    // Asked of the descriptor, so the identity is that of the locked file even if the path has
    // since moved.
    if (::fstat(lock_fd_, &st) != 0) {
        fail(errno, "");
        ::close(lock_fd_);
        lock_fd_ = -1;
        return;
    }
    identity_.kind = FileKind::file;
    identity_.size = static_cast<std::uint64_t>(st.st_size);
    identity_.volume = static_cast<std::uint64_t>(st.st_dev);
    identity_.index = static_cast<std::uint64_t>(st.st_ino);
    hold_ = Hold::held;
    // Every later open by the real path: no symlink on the way to follow.
    if (const std::string real = path_of_descriptor(lock_fd_); !real.empty()) path_ = real;
}

// A new descriptor for writing on the path, checked to be the held file;
// -1 with the cause (changed() for another file).
int HeldFile::open_for_writing() {
    changed_ = false;
    // Neither O_CREAT nor O_TRUNC: a name that has gone must fail instead of making a new file,
    // and the old bytes must stay until they are overwritten. Closing this descriptor does not
    // release the flock, which belongs to the separate open behind lock_fd_.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        fail(errno, "");
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_dev) != identity_.volume ||
        static_cast<std::uint64_t>(st.st_ino) != identity_.index) {
        ::close(fd);
        changed_ = true;
        fail(EIO, CHANGED);
        return -1;
    }
    return fd;
}

HeldFile::~HeldFile() {
    // The lock goes last, so it lasts until this object has no descriptor left to write through.
    for (const int fd : {fresh_fd_, unflushed_fd_})
        if (fd >= 0) ::close(fd);
    if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock
}

bool HeldFile::read_all(FileBytes& bytes) {
    if (hold_ != Hold::held) return false;
    bytes.clear();
    unsigned char chunk[65536];
    for (;;) {
        // The bytes gathered so far give the next offset: after a first full chunk the second read
        // starts at 65,536. pread moves no file position, so a repeated call starts at 0 again.
        const ssize_t n = ::pread(lock_fd_, chunk, sizeof chunk, static_cast<off_t>(bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno, "");
        if (n == 0) return true;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

bool HeldFile::writable() {
    if (hold_ != Hold::held) return false;
    // A descriptor opened by an earlier call is still waiting for write_all, so asking twice opens
    // nothing more.
    if (fresh_fd_ >= 0) return true;
    fresh_fd_ = open_for_writing();
    return fresh_fd_ >= 0;
}

bool HeldFile::write_all(const FileBytes& bytes) {
    if (hold_ != Hold::held) return false;
    // The last write's descriptor is done with, flushed or not.
    if (unflushed_fd_ >= 0) ::close(unflushed_fd_);
    unflushed_fd_ = -1;
    // Takes over the descriptor that writable() left, if there is one. Clearing the field gives it
    // a single owner, and a second write opens and checks a new one.
    int fd = fresh_fd_;
    fresh_fd_ = -1;
    if (fd < 0) fd = open_for_writing();
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 would make no progress, so it ends the loop as a full disk.
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            return fail(error, "");
        }
        done += static_cast<std::size_t>(n);
    }
    // Left open on success for flush(), which has to go through the descriptor that wrote.
    unflushed_fd_ = fd;
    return true;
}

// The file flushed through the last write's descriptor, which is then
// closed; the close's result counts too: a driver may report a failed
// write only then.
bool HeldFile::flush_descriptor() {
    const int fd = unflushed_fd_;
    // Cleared first, so that neither the destructor nor the next write closes the same number
    // again, whatever the flush gives.
    unflushed_fd_ = -1;
    std::string reason;
    bool done = flush_open_file(fd, path_.c_str(), reason);
    if (!done) fail(EIO, reason);
    // close stands on the left so that it runs even after a failed flush; done then keeps the
    // flush's reason from being replaced.
    if (::close(fd) != 0 && done) {
        const int error = errno;
        done = fail(error, std::string("close failed: ") + std::strerror(error));
    }
    return done;
}

bool HeldFile::flush() {
    if (hold_ != Hold::held) return false;
    // With no write waiting, as on a second flush in a row, the file is flushed by its path
    // instead.
    if (unflushed_fd_ >= 0) return flush_descriptor();
    std::string reason;
    if (!flush_file(path_.c_str(), reason)) return fail(EIO, reason);
    return true;
}

std::string HeldFile::real_path() const { return hold_ == Hold::held ? path_ : ""; }

#endif
