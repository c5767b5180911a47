#include "fake_readers.h"

#include <cstring>

#include "fs_readers.h"
#include "reader_access.h"

std::int32_t file_pos = 0;
std::int32_t file_size = 0;
int fs_error = 0;

namespace testing_support {

std::vector<FakeFile> fake_files;
std::vector<std::string> fake_opened_paths;

namespace {

const FakeFile* open_file = nullptr;

bool volume_says(const char* magic) {
    char head[16] = {};
    return dev_read(0, 0, sizeof head, head) == 1 && std::strncmp(head, magic, std::strlen(magic)) == 0 &&
           head[std::strlen(magic)] == '\0';
}

int open_path(char* path) {
    fake_opened_paths.emplace_back(path);
    for (const FakeFile& f : fake_files) {
        if (f.path == path) {
            open_file = &f;
            file_size = 0;
            for (const FakeRead& r : f.reads) file_size += r.byte_count;
            return 1;
        }
    }
    fs_error = FS_ERR_NOT_FOUND;
    return 0;
}

int read_data(char* buffer, int length) {
    if (open_file == nullptr) return 0;
    int done = 0;
    std::vector<char> chunk;
    for (const FakeRead& r : open_file->reads) {
        chunk.resize(static_cast<std::size_t>(r.byte_count));
        read_hook_armed = read_hook;
        dev_read(r.sector, r.byte_offset, r.byte_count, chunk.data());
        read_hook_armed = nullptr;
        char meta[32];
        dev_read(1, 0, sizeof meta, meta);
        const int take = r.byte_count < length - done ? r.byte_count : length - done;
        std::memcpy(buffer + done, chunk.data(), static_cast<std::size_t>(take));
        done += take;
        file_pos += take;
    }
    return done;
}

}  // namespace
}  // namespace testing_support

int fat_mount() { return testing_support::volume_says("FAKEFAT"); }
int fat_open(char* path) { return testing_support::open_path(path); }
int fat_read(char* buffer, int length) { return testing_support::read_data(buffer, length); }
int ntfs_mount() { return testing_support::volume_says("FAKENTFS"); }
int ntfs_open(char* path) { return testing_support::open_path(path); }
int ntfs_read(char* buffer, int length) { return testing_support::read_data(buffer, length); }
