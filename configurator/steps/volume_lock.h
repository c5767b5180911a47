// One install at a time on a volume. A lock on a file's name is not a lock
// on the file: through FUSE each name of a file (hard links) gets a node of
// its own, and flock on one does not meet flock on another. So, before the
// boot files are first read, a run takes one lock for each volume it writes
// on, named by the volume's device number: every name of every file on that
// volume meets it. Linux: an flock lock on /run/lock/zentrix-volume-<dev>
// (in /tmp where /run/lock can't be used), a file on the system's own memory
// file system, never on the volume. Windows needs none: a file's sharing
// mode covers all of its names, so the held boot files (held_file.h) turn a
// second run away by any name.
#pragma once

#include <cstdint>
#include <string>

enum class VolumeHold { held, busy, failed };

class VolumeLock {
public:
    // Takes the lock of the volume `volume` (st_dev) names, waiting up to two
    // seconds while another run holds it; hold() says how that went,
    // reason() why it failed.
    explicit VolumeLock(std::uint64_t volume);
    ~VolumeLock();
    VolumeLock(const VolumeLock&) = delete;
    VolumeLock& operator=(const VolumeLock&) = delete;

    VolumeHold hold() const { return hold_; }
    const std::string& reason() const { return reason_; }

private:
    VolumeHold hold_ = VolumeHold::held;
    std::string reason_;
    int fd_ = -1;
};
