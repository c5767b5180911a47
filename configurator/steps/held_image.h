// The floppy image held by a run from before its sectors are listed to the
// run's end, so that a success is never reported for bytes that are not the
// image's at the end. Linux: a descriptor on the file, and at the end a check
// that the path still names that file with the same size and modification
// time, and that its bytes are still the ones read. Windows: opened without
// delete sharing, so that while it is held no one can rename another file
// over it or delete it; at the end the same checks of its size, time and
// bytes through the handle.
#pragma once

#include <cstdint>
#include <string>

#include "configure_steps.h"
#include "file_access.h"

enum class ImageHold { held, busy, changed, failed };

class HeldImage {
public:
    // Opens `path` (UTF-8) and checks that it is the file `facts` describes;
    // hold() says how that went, reason() why it failed.
    HeldImage(const std::string& path, const FileFacts& facts);
    ~HeldImage();
    HeldImage(const HeldImage&) = delete;
    HeldImage& operator=(const HeldImage&) = delete;

    ImageHold hold() const { return hold_; }
    const std::string& reason() const { return reason_; }
    // The held file's real path as the system knows the held handle (every
    // symlink resolved), or empty where it can't tell (Windows).
    std::string real_path() const;

    // The image's bytes through the held handle: true, or false with reason().
    bool read_all(FileBytes& bytes);
    // Whether the path still names the held file, of the size, modification
    // time and bytes (`bytes`) it had when read: true, or false with
    // reason() saying what differs.
    bool unchanged(const FileBytes& bytes);

private:
    bool fail(std::string reason);
    // The held file's bytes, read again a piece at a time, are `bytes`.
    bool same_bytes(const FileBytes& bytes);

    std::string path_;
    ImageHold hold_ = ImageHold::failed;
    std::string reason_;
    std::uint64_t volume_ = 0, index_ = 0, size_ = 0;
    std::int64_t modified_ = 0;  // the system's own count (ns on Linux, 100 ns on Windows)
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};
