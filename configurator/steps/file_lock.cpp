#include "file_lock.h"

#ifndef _WIN32
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// The folders a lock file may lie in, the system's first.
constexpr const char* LOCK_FOLDERS[] = {"/run/lock", "/tmp"};
constexpr int LOCK_WAIT_MS = 2000;  // how long a run waits for another run's lock
constexpr int LOCK_STEP_MS = 20;

// (folder, volume, index) -> an open descriptor of the lock file, or -1
// with errno.
int open_lock_file(const char* folder, std::uint64_t volume, std::uint64_t index) {
    char path[160];
    std::snprintf(path, sizeof path, "%s/zentrix-file-%llx-%llx.lock", folder, static_cast<unsigned long long>(volume),
                  static_cast<unsigned long long>(index));
    const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return -1;
    // Every user's zentrix must be able to open it, whatever the umask.
    ::fchmod(fd, 0666);
    return fd;
}

}  // namespace

FileLock::FileLock(std::uint64_t volume, std::uint64_t index) {
    int error = 0;
    for (const char* folder : LOCK_FOLDERS) {
        fd_ = open_lock_file(folder, volume, index);
        if (fd_ >= 0) break;
        if (error == 0) error = errno;
    }
    if (fd_ < 0) {
        hold_ = LockHold::failed;
        reason_ = std::string("can't open a lock file in /run/lock or /tmp: ") + std::strerror(error);
        return;
    }
    // Another run's whole install takes seconds, but a run refused at once
    // by one that only looks at the files (or refuses them) would be
    // refused for nothing: the lock is asked for a little while.
    const timespec step = {0, LOCK_STEP_MS * 1000000L};
    for (int waited = 0;; waited += LOCK_STEP_MS) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
        error = errno;
        if (error != EWOULDBLOCK || waited >= LOCK_WAIT_MS) break;
        ::nanosleep(&step, nullptr);
    }
    ::close(fd_);
    fd_ = -1;
    hold_ = error == EWOULDBLOCK ? LockHold::busy : LockHold::failed;
    reason_ = std::strerror(error);
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
}

#else

FileLock::FileLock(std::uint64_t volume, std::uint64_t index) {
    (void)volume;
    (void)index;
}

FileLock::~FileLock() = default;

#endif
