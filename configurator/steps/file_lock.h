// One install at a time on a file, by its identity, not its name. A lock on
// a file's name is not a lock on the file: through FUSE each name of a file
// (hard links) gets a node of its own, and flock on one does not meet flock
// on another. So, before the boot files are first read, a run takes one
// lock for each of them, named by the file's device and inode number as
// stat reports them: every name of the file (a hard link, a symlink, a path
// through `..`) meets it, and runs on other files of the same volume go on
// side by side. Linux: an flock lock on
// /run/lock/zentrix-file-<dev>-<ino>.lock (in /tmp where /run/lock can't be
// used), a file on the system's own memory file system, never on the
// volume. Windows needs none: a file's sharing mode covers all of its
// names, so the held boot files (held_file.h) turn a second run away by any
// name.
#pragma once

#include <cstdint>
#include <string>

enum class LockHold { held, busy, failed };

class FileLock {
public:
    // Takes the lock of the file that `volume` (st_dev) and `index`
    // (st_ino) name, waiting up to two seconds while another run holds it;
    // hold() says how that went, reason() why it failed.
    FileLock(std::uint64_t volume, std::uint64_t index);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    LockHold hold() const { return hold_; }
    const std::string& reason() const { return reason_; }

private:
    LockHold hold_ = LockHold::held;
    std::string reason_;
    int fd_ = -1;
};
