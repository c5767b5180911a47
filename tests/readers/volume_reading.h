// Reads files of the test volumes (made by make_volumes.py) through the FAT
// and NTFS readers the way the blocklist builder does, recording every read
// the hook sees, and loads the references that the real tools gave.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reader_access.h"

namespace reader_testing {

using Bytes = std::vector<unsigned char>;

enum class reader { fat, ntfs };

struct hook_read {
    std::uint32_t sector;
    std::int32_t offset;
    std::int32_t count;
};

// Start sector and length of a run of sectors.
struct sector_run {
    std::int64_t start;
    std::int64_t count;
    bool operator==(const sector_run&) const = default;
};

std::string volume_image(const std::string& volume);
std::string volumes_dir();

// A volume opened as the builder opens it: scratch block (filled with
// garbage: the readers must clear nothing they rely on), descriptor.
class open_volume {
public:
    open_volume(const std::string& volume, reader which);
    ~open_volume();
    open_volume(const open_volume&) = delete;
    open_volume& operator=(const open_volume&) = delete;

    bool opened() const { return fd_ > 0; }
    // The session the readers work in: file_pos, file_size, fs_error, and
    // its report's reason.
    reader_session& session() { return session_; }
    bool mount();
    // Opens `path` (copied, the reader writes into it) with file_pos = 0.
    bool open(const std::string& path);
    // Reads `length` bytes from file_pos with the hook installed; the hook's
    // reads are appended to hook_reads().
    Bytes read(int length);

private:
    reader which_;
    Report report_;  // the readers' reasons and the device layer's lines
    int fd_;
    std::vector<unsigned char> scratch_;
    reader_session session_;
};

const std::vector<hook_read>& hook_reads();
void clear_hook_reads();

// The sector list the builder makes of the hook's reads: each read covers
// its byte count rounded up to whole sectors from its sector; reads that
// continue a run extend it.
std::vector<sector_run> runs_of(const std::vector<hook_read>& reads);
// The bytes of the volume image at each read, one after the other.
Bytes bytes_at(const std::string& volume, const std::vector<hook_read>& reads);

// References: the bytes written to the file, and the runs independent
// readers give (false when there are none for this file).
Bytes reference_data(const std::string& volume, const std::string& path);
bool reference_runs(const std::string& volume, const std::string& path, std::vector<sector_run>* runs);
// Paths of the files written under `folder` (lower case).
std::vector<std::string> reference_files(const std::string& volume, const std::string& folder);

}  // namespace reader_testing
