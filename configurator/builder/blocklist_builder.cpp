#include "blocklist_builder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "device.h"
#include "file_sectors.h"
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
// The runs of the last driver run, absolute, as the text lists them.
std::vector<SectorRun> listed_runs;
// What the last driver run found out about the file.
struct DriverOutcome {
    bool mounted = false;
    bool opened = false;
    int open_error = 0;
    std::uint64_t size = 0;
};
DriverOutcome outcome;

void blocklist_append_run() {
    const std::int64_t start = static_cast<std::int64_t>(run_start) + part_start_sector;
    char run[48];
    std::snprintf(run, sizeof run, "%lld+%d", static_cast<long long>(start), run_length);
    if (!blocklist_text.empty()) blocklist_text += ',';
    blocklist_text += run;
    listed_runs.push_back(SectorRun{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(run_length)});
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
    outcome = DriverOutcome{};
    listed_runs.clear();
    current_fd = win32_open(volume.c_str());
    if (current_fd >= 0) {
        part_start_sector = win32_part_start(current_fd);
        file_pos = 0;
        if (reader.mount()) {
            outcome.mounted = true;
            if (reader.is_fat) file_pos = 0;
            // The FAT and NTFS readers match names in lower case; on Linux
            // the path keeps its case until here.
            std::string name = inner.substr(0, MAX_READER_PATH);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            std::string work = name;
            if (!reader.open(work.data())) {
                outcome.open_error = fs_error;
                std::printf("dir failed %s, %d\n", name.c_str(), fs_error);
            } else {
                outcome.opened = true;
                outcome.size = static_cast<std::uint32_t>(file_size);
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

std::uint64_t sector_total(const std::vector<SectorRun>& runs) {
    std::uint64_t total = 0;
    for (const SectorRun& run : runs) total += run.count;
    return total;
}

FileSectors list_file_sectors(const char* device, const char* path) {
    FileSectors result;
    for (const char* (*driver)(const char*, const char*) : {ntfs_blocklist, fat_blocklist}) {
        if (driver == ntfs_blocklist && is_win9x()) continue;
        blocklist_reset();
        if (driver(device, path) == nullptr) {
            result.reason = "no memory for the file-system readers";
            return result;
        }
        if (!outcome.mounted) continue;
        if (!outcome.opened) {
            result.reason = outcome.open_error == FS_ERR_NOT_FOUND ? "no such file"
                            : outcome.open_error == FS_ERR_BAD_TYPE ? "a part of the path is not a folder"
                                                                     : "the file system is damaged";
            return result;
        }
        result.status = ListStatus::listed;
        result.runs = listed_runs;
        result.size = outcome.size;
        return result;
    }
    result.status = ListStatus::not_this_kind;
    result.reason = "the volume is neither FAT nor NTFS, or can't be opened";
    return result;
}
