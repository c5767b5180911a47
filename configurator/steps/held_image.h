// The image held by a run from before its sectors are listed to the run's
// end, so that a success is never reported for bytes that are not the
// image's at the end. Its bytes are read through in pieces, never held
// whole: a hard-disk image may be up to 1 GB on a machine of little memory. Linux: a descriptor on the file, and at the end a check
// that the path still names that file with the same size and modification
// time, and that its bytes still give the CRC-32 they gave when read. Windows: opened without
// delete sharing, so that while it is held no one can rename another file
// over it or delete it; at the end the same checks of its size, time and
// bytes through the handle.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "configure_steps.h"
#include "file_access.h"

// What one read through the whole image gave.
struct ImageDigest {
    std::uint64_t bytes = 0;                  // read, to the file's end
    std::uint32_t crc = 0;                    // CRC-32 of all of them
    std::array<unsigned char, 512> first_sector{};  // zeros past the end of a shorter file
};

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

    // Up to `length` bytes at offset `at` through the held handle into
    // `into`, `got` of them (0 at the file's end): true, or false with
    // reason().
    bool read_at(std::uint64_t at, unsigned char* into, std::size_t length, std::size_t& got);
    // Exactly `length` bytes at `at`: true, or false with reason() (also
    // when the file ends before them).
    bool read_exactly(std::uint64_t at, unsigned char* into, std::size_t length);
    // The whole image read through in pieces: true with `digest` filled, or
    // false with reason().
    bool digest(ImageDigest& digest);
    // Whether the path still names the held file, of the size, modification
    // time and CRC-32 (`digest`) it had when read: true, or false with
    // reason() saying what differs.
    bool unchanged(const ImageDigest& digest);

private:
    bool fail(std::string reason);
    // The held file's bytes, read again a piece at a time, give `digest`.
    bool same_bytes(const ImageDigest& digest);
    // The size and time still those it had when opened, the name still
    // leading to it (Linux): true, or false with reason().
    bool same_stamp();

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
