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
    "/zero.bin", "/badstart.bin", "/readme.txt/x", "//dir1//x", "",
};
const char* const ntfs_paths[] = {
    "/plain.bin", "/dir/sub/deep.bin", "/stream.txt:extra", "/comp/small.bin", "/sparse.bin", "/frag.bin",
    "/three.bin", "/bigdir/entry-000-with-a-longer-name.txt", "/hello.txt", "/_uro.bin", "/alongf~1.bin",
    "/plain.bin/x", "/stream.txt:missing", "",
};

std::int64_t hook_bytes;

void check_hook(std::int32_t sector, std::int32_t offset, std::int32_t count) {
    if (sector < 0 || offset < 0 || count <= 0) std::abort();
    hook_bytes += count;
}

int mount(fuzzed_reader which) { return which == fuzzed_reader::fat ? fat_mount() : ntfs_mount(); }
int open(fuzzed_reader which, char* path) { return which == fuzzed_reader::fat ? fat_open(path) : ntfs_open(path); }
int read(fuzzed_reader which, char* buffer, int length) {
    return which == fuzzed_reader::fat ? fat_read(buffer, length) : ntfs_read(buffer, length);
}

// One read from `from`: it must deliver between 0 and `length` bytes,
// advance file_pos by at most `length` (a failed FAT read returns 0 after
// moving on), report no more than it read, and leave the hook disarmed.
void read_checked(fuzzed_reader which, char* buffer, std::int32_t from, std::int32_t length) {
    file_pos = from;
    hook_bytes = 0;
    read_hook = check_hook;
    const int n = read(which, buffer, length);
    read_hook = nullptr;
    if (n < 0 || n > length || file_pos < from + n || file_pos - from > length) std::abort();
    if (read_hook_armed != nullptr || hook_bytes > length) std::abort();
}

}  // namespace

void exercise(fuzzed_reader which) {
    const std::int32_t max_read = GRUB_SCRATCH_SIZE;  // what the blocklist builder reads
    // The NTFS reader says on standard output why a file's sectors can't be
    // listed; a fuzz run has no use for it.
#ifdef _WIN32
    static const bool quiet = std::freopen("NUL", "w", stdout) != nullptr;
#else
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
#endif
    (void)quiet;
    if (which == fuzzed_reader::fat)
        prepare_scratch(fat_scratch::all, std::size(fat_scratch::all));
    else
        prepare_scratch(ntfs_scratch::all, std::size(ntfs_scratch::all));
    // The read target is exactly as large as the reads: the sanitizer sees
    // any byte written past it.
    static char* buffer = nullptr;
    static std::int32_t buffer_size = 0;
    if (buffer_size != max_read) {
        std::free(buffer);
        buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(max_read)));
        buffer_size = max_read;
    }
    fs_error = 0;
    file_pos = 0;
    if (!mount(which)) return;
    const auto& paths = which == fuzzed_reader::fat ? std::vector<const char*>(std::begin(fat_paths), std::end(fat_paths))
                                                    : std::vector<const char*>(std::begin(ntfs_paths), std::end(ntfs_paths));
    for (const char* path : paths) {
        std::vector<char> writable(path, path + std::strlen(path) + 1);
        fs_error = 0;
        file_pos = 0;
        if (!open(which, writable.data())) {
            if (fs_error != FS_ERR_BAD_TYPE && fs_error != FS_ERR_NOT_FOUND && fs_error != FS_ERR_CORRUPT) std::abort();
            continue;
        }
        if (std::strcmp(writable.data(), path) != 0) std::abort();  // the path comes back whole
        read_checked(which, buffer, 0, max_read);
        const std::int32_t piece = std::min<std::int32_t>(max_read, 5000);
        read_checked(which, buffer, 0, piece);
        read_checked(which, buffer, piece, piece);
        read_checked(which, buffer, piece / 3, piece);
    }
}

}  // namespace fuzzing
