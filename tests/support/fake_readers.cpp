#include "fake_readers.h"

#include <cstring>

#include "fs_readers.h"
#include "reader_access.h"

namespace testing_support {

std::vector<FakeFile> fake_files;
std::vector<std::string> fake_opened_paths;

namespace {

const FakeFile* open_file = nullptr;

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

int read_data(reader_session& s, char* buffer, int length) {
    if (open_file == nullptr) return 0;
    int done = 0;
    std::vector<char> chunk;
    for (const FakeRead& r : open_file->reads) {
        chunk.resize(static_cast<std::size_t>(r.byte_count));
        s.read_hook_armed = s.read_hook;
        dev_read(s, r.sector, r.byte_offset, r.byte_count, chunk.data());
        s.read_hook_armed = nullptr;
        char meta[32];
        dev_read(s, 1, 0, sizeof meta, meta);
        const int take = r.byte_count < length - done ? r.byte_count : length - done;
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
