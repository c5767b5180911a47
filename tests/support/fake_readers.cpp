/*
 * Stands in for the FAT and NTFS readers by serving a scripted list of reads instead of walking a
 * file system. Mounting checks the volume's first bytes, opening picks a scripted file and sets
 * the session's sizes, and reading replays that file's reads through dev_read. Both kinds share
 * the same helpers and the same open file, so only one file is open at a time.
 */
#include "fake_readers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fs_readers.h"
#include "reader_access.h"

namespace testing_support {

std::vector<FakeFile> fake_files;
std::vector<std::string> fake_opened_paths;

namespace {

// Points into fake_files, so that vector must not be changed between an open and the reads that
// follow it.
const FakeFile* open_file = nullptr;

// The byte after the magic must be zero, so a longer word that merely starts with it does not
// match.
bool volume_says(reader_session& s, const char* magic) {
    char head[16] = {};
    return dev_read(s, 0, 0, sizeof head, head) && std::strncmp(head, magic, std::strlen(magic)) == 0 &&
           head[std::strlen(magic)] == '\0';
}

bool open_path(reader_session& s, char* path) {
    fake_opened_paths.emplace_back(path);
    for (const FakeFile& f : fake_files) {
        if (f.path == path) {
            open_file = &f;
            s.file_size = 0;
            for (const FakeRead& r : f.reads) s.file_size += r.byte_count;
            s.valid_size = s.file_size;
            return true;
        }
    }
    s.fs_error = FS_ERR_NOT_FOUND;
    return false;
}

// As a reader reads: from file_pos on, at most `length` bytes, each
// scripted read (or the part of it in that stretch) told to the hook.
int read_data(reader_session& s, char* buffer, int length) {
    if (open_file == nullptr) return 0;
    int done = 0;
    std::int64_t at = 0;  // file offset of the scripted read
    std::vector<char> chunk;
    for (const FakeRead& r : open_file->reads) {
        // file_pos and done grow together, so the upper bound stays at the starting position plus
        // length.
        const std::int64_t from = std::max<std::int64_t>(at, s.file_pos), to = std::min<std::int64_t>(
                                                                                at + r.byte_count, s.file_pos + length - done);
        at += r.byte_count;
        if (from >= to) continue;
        const int skip = static_cast<int>(from - (at - r.byte_count)), take = static_cast<int>(to - from);
        chunk.resize(static_cast<std::size_t>(take));
        s.read_hook_armed = s.read_hook;
        // A read taken up part way goes on from the sector it reached; a
        // whole one is issued as scripted.
        const std::int64_t offset = static_cast<std::int64_t>(r.byte_offset) + skip;
        // For a read at sector 100, byte offset 0, resumed 700 bytes in, offset is 700: sector
        // 101, byte 188.
        const std::uint32_t sector = skip == 0 ? r.sector : static_cast<std::uint32_t>(r.sector + offset / 512);
        dev_read(s, sector, skip == 0 ? r.byte_offset : static_cast<std::int32_t>(offset % 512), take, chunk.data());
        s.read_hook_armed = nullptr;
        char meta[32];
        dev_read(s, 1, 0, sizeof meta, meta);
        std::memcpy(buffer + done, chunk.data(), static_cast<std::size_t>(take));
        done += take;
        s.file_pos += take;
    }
    return done;
}

}  // namespace
}  // namespace testing_support

bool fat_mount(reader_session& s) { return testing_support::volume_says(s, "FAKEFAT"); }
bool fat_open(reader_session& s, char* path) { return testing_support::open_path(s, path); }
int fat_read(reader_session& s, char* buffer, int length) { return testing_support::read_data(s, buffer, length); }
bool ntfs_mount(reader_session& s) { return testing_support::volume_says(s, "FAKENTFS"); }
bool ntfs_open(reader_session& s, char* path) { return testing_support::open_path(s, path); }
int ntfs_read(reader_session& s, char* buffer, int length) { return testing_support::read_data(s, buffer, length); }
