#include "exercise.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <vector>

#include "fat_volume.h"
#include "fs_readers.h"
#include "memory_volume.h"
#include "ntfs_volume.h"
#include "reader_access.h"

namespace fuzzing {

namespace {

// Paths of the seed volumes (tests/readers/make_volumes.py), and a few that
// stress the path walk itself.
const char* const fat_paths[] = {
    "/readme.txt", "/dir1/dir2/dir3/nested.bin", "/frag.bin", "/long-file-name-example.bin", "/mixedc~1.dat",
    "/exactly13.txt", "/a-name-of-26-characters.xy", "/empty.txt", "/loop/missing.txt", "/cyclic.bin",
    "/zero.bin", "/badstart.bin", "/readme.txt/x", "//dir1//x", "", "/names/x y.img", "/names/\xe4\xb9\xa1.img",
    "/names/X_Y.IMG",
};
const char* const ntfs_paths[] = {
    "/plain.bin", "/dir/sub/deep.bin", "/stream.txt:extra", "/comp/small.bin", "/sparse.bin", "/frag.bin",
    "/three.bin", "/bigdir/entry-000-with-a-longer-name.txt", "/hello.txt", "/\xe2\x82\xacuro.bin", "/alongf~1.bin",
    "/plain.bin/x", "/stream.txt:missing", "", "/names/a.img", "/names/A.IMG", "/names/x y.img", "/valid.bin",
};

void check_hook(void* context, std::uint32_t, std::int32_t offset, std::int32_t count) {
    if (offset < 0 || count <= 0) std::abort();
    *static_cast<std::int64_t*>(context) += count;
    last_read_was_file_data();
}

bool mount(reader_session& s, fuzzed_reader which) { return which == fuzzed_reader::fat ? fat_mount(s) : ntfs_mount(s); }
bool open(reader_session& s, fuzzed_reader which, char* path) {
    return which == fuzzed_reader::fat ? fat_open(s, path) : ntfs_open(s, path);
}
int read(reader_session& s, fuzzed_reader which, char* buffer, int length) {
    return which == fuzzed_reader::fat ? fat_read(s, buffer, length) : ntfs_read(s, buffer, length);
}

// A reason is one line that fits its buffer.
void check_reason(const reader_session& s) {
    const std::string& reason = s.report.reason();
    if (reason.size() >= reason_capacity || reason.find('\n') != std::string::npos ||
        reason.find('\0') != std::string::npos)
        std::abort();
}

// One read from `from`: it must deliver between 0 and `length` bytes,
// advance file_pos by at most `length` (a failed FAT read returns 0 after
// moving on), report no more than it read, and leave the hook disarmed.
void read_checked(reader_session& s, fuzzed_reader which, char* buffer, std::int32_t from, std::int32_t length) {
    s.file_pos = from;
    std::int64_t hook_bytes = 0;
    s.read_hook = check_hook;
    s.hook_context = &hook_bytes;
    const int n = read(s, which, buffer, length);
    s.read_hook = nullptr;
    if (n < 0 || n > length || s.file_pos < from + n || s.file_pos - from > length) std::abort();
    if (s.read_hook_armed != nullptr || hook_bytes > length) std::abort();
    check_reason(s);
}

}  // namespace

void exercise(fuzzed_reader which) {
    const std::int32_t max_read = GRUB_SCRATCH_SIZE;  // what the blocklist builder reads
    Report report;
    reader_session s(report);
    s.current_fd = volume_fd;
    if (which == fuzzed_reader::fat)
        s.grub_scratch_mem = prepare_scratch(fat_scratch::all, std::size(fat_scratch::all));
    else
        s.grub_scratch_mem = prepare_scratch(ntfs_scratch::all, std::size(ntfs_scratch::all));
    // The read target is exactly as large as the reads: the sanitizer sees
    // any byte written past it.
    static char* buffer = nullptr;
    static std::int32_t buffer_size = 0;
    if (buffer_size != max_read) {
        std::free(buffer);
        buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(max_read)));
        buffer_size = max_read;
    }
    if (!mount(s, which)) {
        check_reason(s);
        return;
    }
    const auto& paths = which == fuzzed_reader::fat ? std::vector<const char*>(std::begin(fat_paths), std::end(fat_paths))
                                                    : std::vector<const char*>(std::begin(ntfs_paths), std::end(ntfs_paths));
    for (const char* path : paths) {
        std::vector<char> writable(path, path + std::strlen(path) + 1);
        s.fs_error = 0;
        s.file_pos = 0;
        s.report.clear_reason();
        const bool opened = open(s, which, writable.data());
        if (std::strcmp(writable.data(), path) != 0) std::abort();  // the path comes back whole
        check_reason(s);
        if (!opened) {
            if (s.fs_error != FS_ERR_BAD_TYPE && s.fs_error != FS_ERR_NOT_FOUND && s.fs_error != FS_ERR_CORRUPT &&
                s.fs_error != FS_ERR_AMBIGUOUS)
                std::abort();
            if (s.report.reason().empty()) std::abort();  // every failed open says why
            continue;
        }
        if (s.file_size < 0 || s.valid_size < 0) std::abort();
        read_checked(s, which, buffer, 0, max_read);
        const std::int32_t piece = std::min<std::int32_t>(max_read, 5000);
        read_checked(s, which, buffer, 0, piece);
        read_checked(s, which, buffer, piece, piece);
        read_checked(s, which, buffer, piece / 3, piece);
    }
}

}  // namespace fuzzing
