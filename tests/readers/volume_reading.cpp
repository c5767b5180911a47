/*
 * Drives the FAT or the NTFS reader over a volume image through one reader_session and turns what
 * the read hook saw into sector runs and image bytes to hold against stored references. A test
 * constructs an open_volume, mounts it, opens a path and then reads, each step using the session
 * as the one before left it. The hook's reads go into one list for the whole process, emptied when
 * an open_volume is constructed. runs_of and bytes_at work on such a list afterwards, without the
 * open volume.
 */
#include "volume_reading.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "device.h"
#include "fs_readers.h"
#include "reader_access.h"

namespace reader_testing {

namespace fs = std::filesystem;

namespace {

// record_read ignores its context pointer, so two volumes open at once would share this list, and
// constructing the second drops the reads of the first.
std::vector<hook_read> recorded;

void record_read(void*, std::uint32_t sector, std::int32_t offset, std::int32_t count) {
    recorded.push_back({sector, offset, count});
}

// The reference key of a path: lower case, characters other than a-z, 0-9,
// '.', '-', '_' and '/' written %XX (UTF-8 bytes).
std::string key_of(const std::string& path) {
    std::string key;
    for (unsigned char c : path) {
        // Lowered before the test below, so capitals are never escaped: "A b" gives "a%20b".
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == '/') {
            key += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            key += hex;
        }
    }
    return key;
}

// The key keeps '/', so folders of the path become folders below the volume's .refs. A path that
// starts with '/' would replace the folders before it.
fs::path reference_path(const std::string& volume, const std::string& path, const char* suffix) {
    return fs::path(volumes_dir()) / (volume + ".refs") / (key_of(path) + suffix);
}

}  // namespace

std::string volumes_dir() { return READER_VOLUMES; }

std::string volume_image(const std::string& volume) { return volumes_dir() + "/" + volume + ".img"; }

// report_ is declared before fd_ and session_, so it is already built when both take it; the order
// of the members in the class matters.
open_volume::open_volume(const std::string& volume, reader which)
    : which_(which),
      fd_(device_open(volume_image(volume).c_str(), report_)),
      scratch_(GRUB_SCRATCH_SIZE, 0xa5),
      session_(report_) {
    session_.grub_scratch_mem = scratch_.data();
    session_.current_fd = fd_;
    clear_hook_reads();
}

open_volume::~open_volume() {
    if (fd_ > 0) device_close(fd_, report_);
}

bool open_volume::mount() {
    session_.file_pos = 0;
    return which_ == reader::fat ? fat_mount(session_) : ntfs_mount(session_);
}

bool open_volume::open(const std::string& path) {
    std::vector<char> writable(path.begin(), path.end());
    writable.push_back(0);
    session_.file_pos = 0;
    const bool result = which_ == reader::fat ? fat_open(session_, writable.data()) : ntfs_open(session_, writable.data());
    // Compared up to the first null, so a terminator left inside the path shows as a shorter
    // string. Failed opens are checked too.
    EXPECT_EQ(std::string(writable.data()), path) << "the path must come back as it was";
    return result;
}

Bytes open_volume::read(int length) {
    Bytes buffer(static_cast<std::size_t>(length));
    session_.read_hook = record_read;
    const int n = which_ == reader::fat ? fat_read(session_, reinterpret_cast<char*>(buffer.data()), length)
                                        : ntfs_read(session_, reinterpret_cast<char*>(buffer.data()), length);
    session_.read_hook = nullptr;
    EXPECT_EQ(session_.read_hook_armed, nullptr) << "the hook must be disarmed after a read";
    // A short read gives a shorter result; an error gives an empty one, as a read of nothing does.
    buffer.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
    return buffer;
}

const std::vector<hook_read>& hook_reads() { return recorded; }
void clear_hook_reads() { recorded.clear(); }

std::vector<sector_run> runs_of(const std::vector<hook_read>& reads) {
    std::vector<sector_run> runs;
    for (const hook_read& r : reads) {
        // 700 bytes at sector 10 make (700 + 511) / 512 = 2 sectors, so a read at sector 12
        // extends that run and one at 11 starts another.
        const std::int64_t n = (static_cast<std::int64_t>(r.count) + 511) / 512;
        if (!runs.empty() && runs.back().start + runs.back().count == static_cast<std::int64_t>(r.sector))
            runs.back().count += n;
        else
            runs.push_back({r.sector, n});
    }
    return runs;
}

Bytes bytes_at(const std::string& volume, const std::vector<hook_read>& reads) {
    std::ifstream image(volume_image(volume), std::ios::binary);
    Bytes bytes;
    for (const hook_read& r : reads) {
        Bytes piece(static_cast<std::size_t>(r.count));
        image.seekg(static_cast<std::streamoff>(r.sector) * 512 + r.offset);
        image.read(reinterpret_cast<char*>(piece.data()), r.count);
        EXPECT_TRUE(image.good()) << "hook read past the end of " << volume;
        // A short read leaves the stream failed, and each later read would fail with it.
        image.clear();
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    return bytes;
}

Bytes reference_data(const std::string& volume, const std::string& path) {
    const fs::path file = reference_path(volume, path, ".data");
    std::ifstream in(file, std::ios::binary);
    EXPECT_TRUE(in.good()) << "no reference " << file.string();
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool reference_runs(const std::string& volume, const std::string& path, std::vector<sector_run>* runs) {
    std::ifstream in(reference_path(volume, path, ".runs"));
    // Here *runs is still untouched; a reference file without runs gives true and an empty list.
    if (!in.good()) return false;
    runs->clear();
    sector_run run{};
    while (in >> run.start >> run.count) runs->push_back(run);
    return true;
}

std::vector<std::string> reference_files(const std::string& volume, const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(fs::path(volumes_dir()) / (volume + ".refs") / folder)) {
        const std::string name = entry.path().filename().string();
        const std::string suffix = ".data";
        // Names come back as keys, still escaped, in no set order.
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            files.push_back(folder + "/" + name.substr(0, name.size() - suffix.size()));
    }
    return files;
}

}  // namespace reader_testing
