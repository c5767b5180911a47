#include "blocklist_builder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "device.h"
#include "fs_readers.h"
#include "reader_access.h"

namespace {

constexpr std::int32_t SECTOR = 512;
// At most this much of a file is listed: the size of a 2.88 MB floppy image.
constexpr std::int32_t LISTED_BYTES = 2949120;
// The readers take paths of at most this many characters.
constexpr std::size_t MAX_READER_PATH = 1023;

// The text grows as needed: a badly fragmented 2.88 MB image can need
// thousands of characters, and the steps that read it take any length.
std::string blocklist_text;
std::int32_t run_start = -1;
std::int32_t run_length = 0;
std::int32_t part_start_sector = 0;
char* dummy = nullptr;

void blocklist_append_run() {
    char run[48];
    std::snprintf(run, sizeof run, "%lld+%d", static_cast<long long>(run_start) + part_start_sector, run_length);
    if (!blocklist_text.empty()) blocklist_text += ',';
    blocklist_text += run;
}

struct Reader {
    int (*mount)();
    int (*open)(char* path);
    int (*read)(char* buffer, int length);
    bool is_fat;
};

const char* run_driver(const Reader& reader, const char* device, const char* path) {
    std::string volume, inner;
    if (!split_volume_path(path, volume, inner)) {
        volume = device;
        inner = path;
    }

    grub_scratch_mem = static_cast<unsigned char*>(page_alloc(GRUB_SCRATCH_SIZE));
    if (grub_scratch_mem == nullptr) {
        std::printf("VirtualAlloc(grub_scratch_mem) failed\n");
        return nullptr;
    }
    dummy = static_cast<char*>(page_alloc(LISTED_BYTES));
    if (dummy == nullptr) {
        page_free(grub_scratch_mem, GRUB_SCRATCH_SIZE);
        grub_scratch_mem = nullptr;
        std::printf("VirtualAlloc(dummy) failed\n");
        return nullptr;
    }

    // What the system still holds in its cache is not on the volume yet.
    flush_file(path);
    current_fd = win32_open(volume.c_str());
    if (current_fd >= 0) {
        part_start_sector = win32_part_start(current_fd);
        file_pos = 0;
        if (reader.mount()) {
            if (reader.is_fat) file_pos = 0;
            // The FAT and NTFS readers match names in lower case; on Linux
            // the path keeps its case until here.
            std::string name = inner.substr(0, MAX_READER_PATH);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            std::string work = name;
            if (!reader.open(work.data())) {
                std::printf("dir failed %s, %d\n", name.c_str(), fs_error);
            } else {
                file_pos = 0;
                read_hook = blocklist_read_hook;
                reader.read(dummy, LISTED_BYTES);
                if (run_start != -1) blocklist_append_run();
                read_hook = nullptr;
            }
        }
        win32_close(current_fd);
    }

    page_free(grub_scratch_mem, GRUB_SCRATCH_SIZE);
    page_free(dummy, LISTED_BYTES);
    grub_scratch_mem = nullptr;
    dummy = nullptr;
    return blocklist_text.c_str();
}

}  // namespace

void blocklist_reset() {
    blocklist_text.clear();
    run_start = -1;
    run_length = 0;
    part_start_sector = 0;
}

void blocklist_read_hook(std::int32_t sector, std::int32_t, std::int32_t byte_count) {
    const std::int32_t sectors = static_cast<std::int32_t>((static_cast<std::int64_t>(byte_count) + SECTOR - 1) / SECTOR);
    if (run_start == -1) {
        run_start = sector;
        run_length = sectors;
    } else if (static_cast<std::int64_t>(run_start) + run_length == sector) {
        run_length += sectors;
    } else {
        blocklist_append_run();
        run_start = sector;
        run_length = sectors;
    }
}

const char* ntfs_blocklist(const char* device, const char* path) {
    // Windows 9x reads no NTFS: the FAT driver does the work there.
    if (is_win9x()) return blocklist_text.c_str();
    return run_driver(Reader{ntfs_mount, ntfs_open, ntfs_read, false}, device, path);
}

const char* fat_blocklist(const char* device, const char* path) {
    return run_driver(Reader{fat_mount, fat_open, fat_read, true}, device, path);
}
