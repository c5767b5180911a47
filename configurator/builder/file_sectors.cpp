// Finds the disk sectors of a file: opens the file's volume read-only,
// mounts a file-system reader on it and reads the file from end to end
// while a hook notes each sector of file data.
#include "disk_units.h"
#include "file_sectors.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cause_lines.h"
#include "device.h"
#include "fs_readers.h"
#include "layout.h"
#include "reader_access.h"

namespace {

// At most this much of a file is listed: the largest image the loader takes
// (a hard disk's). It is read in pieces of READ_PIECE bytes into one block.
constexpr std::int64_t LISTED_BYTES = layout::HARD_DISK_IMAGE_MAX_BYTES;
constexpr std::int32_t READ_PIECE = 2949120;
// Sector numbers are 32 bits wide wherever they are written down.

struct Reader {
    bool (*mount)(reader_session&);
    bool (*open)(reader_session&, char*);
    int (*read)(reader_session&, char*, int);
};
const Reader fat_reader{fat_mount, fat_open, fat_read};
const Reader ntfs_reader{ntfs_mount, ntfs_open, ntfs_read};

// What one reader found out about a file on one volume.
enum class Memory { had, no_scratch, no_read_target };

struct Listing {
    explicit Listing(Report& report) : session(report) {}
    Memory memory = Memory::had;
    bool device_opened = false;
    bool mounted = false;
    bool opened = false;
    std::uint64_t part_start = 0;     // first sector of the volume on its disk
    std::vector<SectorRun> runs;      // volume-relative, in file order
    std::int64_t delivered = 0;       // bytes the whole-file read gave
    reader_session session;           // the state the reader left: size, error; its reason in the report
};

// The path inside the volume: what the readers are handed.
void split(const char* device, const char* path, std::string& volume, std::string& inner) {
    if (!split_volume_path(path, volume, inner)) {
        volume = device;
        inner = path;
    }
}

// The read hook of a whole-file read: adds the sectors of one read to the
// runs at `context` (a std::vector<SectorRun> of volume-relative runs),
// extending the last run when the read begins where it ends.
void note_read(void* context, std::uint32_t sector, std::int32_t, std::int32_t byte_count) {
    auto& runs = *static_cast<std::vector<SectorRun>*>(context);
    const std::uint32_t sectors =
        static_cast<std::uint32_t>((static_cast<std::int64_t>(byte_count) + SECTOR_BYTES - 1) / SECTOR_BYTES);
    if (!runs.empty() && static_cast<std::uint64_t>(runs.back().start) + runs.back().count == sector)
        runs.back().count += sectors;
    else
        runs.push_back(SectorRun{sector, sectors});
}

// list_on_volume: reader, volume, path inside it, report -> what the reader
// found: mounts `reader` on `volume` and reads the file at `inner` through
// it with the hook collecting runs, when the file is no larger than
// LISTED_BYTES. The reader's reason (when the device opened, that of the
// device_open otherwise) and the device layer's lines go into the report.
// Never fails: the listing says how far it came.
Listing list_on_volume(const Reader& reader, const std::string& volume, const std::string& inner, Report& report) {
    Listing listing(report);
    reader_session& s = listing.session;
    s.grub_scratch_mem = static_cast<unsigned char*>(page_alloc(GRUB_SCRATCH_SIZE));
    if (s.grub_scratch_mem == nullptr) {
        listing.memory = Memory::no_scratch;
        return listing;
    }
    char* dummy = static_cast<char*>(page_alloc(READ_PIECE));
    if (dummy == nullptr) {
        page_free(s.grub_scratch_mem, GRUB_SCRATCH_SIZE);
        s.grub_scratch_mem = nullptr;
        listing.memory = Memory::no_read_target;
        return listing;
    }

    s.current_fd = device_open(volume.c_str(), report);
    if (s.current_fd >= 0) {
        listing.device_opened = true;
        listing.part_start = static_cast<std::uint32_t>(device_part_start(s.current_fd));
        s.file_pos = 0;
        listing.mounted = reader.mount(s);
        if (listing.mounted) {
            std::string work = inner;
            s.file_pos = 0;
            listing.opened = reader.open(s, work.data());
            if (listing.opened && s.file_size <= LISTED_BYTES) {
                s.file_pos = 0;
                s.read_hook = note_read;
                s.hook_context = &listing.runs;
                for (std::int64_t left = s.file_size; left > 0;) {
                    const std::int32_t want = static_cast<std::int32_t>(std::min<std::int64_t>(left, READ_PIECE));
                    const int got = reader.read(s, dummy, want);
                    if (got <= 0) break;
                    listing.delivered += got;
                    left -= got;
                }
                s.read_hook = nullptr;
                s.hook_context = nullptr;
            }
        }
        // The reader's reason, if any, is the listing's; closing a
        // descriptor opened here says nothing that replaces it.
        const ReasonKept readers_reason(report);
        device_close(s.current_fd, report);
        s.current_fd = -1;
    }

    page_free(s.grub_scratch_mem, GRUB_SCRATCH_SIZE);
    page_free(dummy, READ_PIECE);
    s.grub_scratch_mem = nullptr;
    s.upcase = nullptr;
    return listing;
}

// open_failure: the session of a failed open -> the reader's reason, or the
// one its error code gives when the reader gave none. Never fails.
std::string open_failure(const reader_session& s) {
    if (!s.report.reason().empty()) return s.report.reason();
    switch (s.fs_error) {
    case FS_ERR_NOT_FOUND: return cause::NO_SUCH_FILE;
    case FS_ERR_BAD_TYPE: return cause::NOT_A_FOLDER_ON_THE_PATH;
    case FS_ERR_AMBIGUOUS: return cause::AMBIGUOUS_NAME;
    default: return cause::FILE_SYSTEM_DAMAGED;
    }
}

// sector_listed_twice: runs -> the first sector that two of them both hold,
// or -1. No two pieces of
// one file share a sector: a reader that read one twice followed a FAT
// chain back to a cluster it had passed, or an NTFS run list whose runs
// overlap.
std::int64_t sector_listed_twice(std::vector<SectorRun> runs) {
    std::sort(runs.begin(), runs.end(), [](const SectorRun& a, const SectorRun& b) { return a.start < b.start; });
    for (std::size_t i = 1; i < runs.size(); ++i)
        if (std::uint64_t{runs[i - 1].start} + runs[i - 1].count > runs[i].start) return runs[i].start;
    return -1;
}

// sectors_of: the listing of an opened file, report -> the file's sectors,
// listed; failed with the reason in the report.
FileSectors sectors_of(const Listing& listing, Report& report) {
    FileSectors result;
    const reader_session& s = listing.session;
    result.size = static_cast<std::uint64_t>(s.file_size);
    if (s.file_size > LISTED_BYTES) {
        report.set_reason("the file is " + std::to_string(s.file_size) + " bytes long; only files of at most " +
                          std::to_string(LISTED_BYTES) + " bytes can be listed");
        return result;
    }
    if (!report.reason().empty() || s.fs_error != 0) {
        report.set_reason(open_failure(s));
        return result;
    }
    const std::uint64_t need = (static_cast<std::uint64_t>(s.file_size) + SECTOR_BYTES - 1) / SECTOR_BYTES;
    const std::uint64_t have = sector_total(listing.runs);
    if (have != need || listing.delivered != s.file_size) {
        report.set_reason("the file system gives " + std::to_string(have) + " of the file's " + std::to_string(need) +
                          " sectors: its clusters end before its size");
        return result;
    }
    if (const std::int64_t twice = sector_listed_twice(listing.runs); twice >= 0) {
        report.set_reason("the file system is damaged: the file's data comes back to sector " +
                          std::to_string(listing.part_start + static_cast<std::uint64_t>(twice)) +
                          ", which it already holds (its clusters are chained or listed in a circle)");
        return result;
    }
    for (const SectorRun& run : listing.runs) {
        const std::uint64_t start = listing.part_start + run.start;
        if (start + run.count > SECTOR_LIMIT) {
            report.set_reason(cause::PAST_SECTOR_2_TO_32);
            return result;
        }
        result.runs.push_back(SectorRun{static_cast<std::uint32_t>(start), run.count});
    }
    result.status = ListStatus::listed;
    report.clear_reason();
    return result;
}

}  // namespace

std::uint64_t sector_total(const std::vector<SectorRun>& runs) {
    std::uint64_t total = 0;
    for (const SectorRun& run : runs) total += run.count;
    return total;
}

FileSectors list_file_sectors(const char* device, const char* path, Report& report) {
    std::string volume, inner;
    split(device, path, volume, inner);
    // What the system still holds in its cache is not on the volume yet:
    // a list read past it could name sectors the file does not hold.
    FileSectors result;
    std::string flush_failure;
    if (!flush_file(path, flush_failure)) {
        report.set_reason("the system can't write the file out to its volume: " + flush_failure);
        return result;
    }
    for (const Reader* reader : {&ntfs_reader, &fat_reader}) {
        if (reader == &ntfs_reader && is_win9x()) continue;
        const Listing listing = list_on_volume(*reader, volume, inner, report);
        if (listing.memory != Memory::had) {
            report.set_reason(listing.memory == Memory::no_scratch ? cause::NO_MEMORY_FOR_SCRATCH
                                                                   : cause::NO_MEMORY_FOR_READ_TARGET);
            return result;
        }
        if (!listing.device_opened) {
            report.set_reason(volume_unopened(volume, report));
            return result;
        }
        if (!listing.mounted) {
            // A volume of the reader's kind that it can't use says why.
            if (!report.reason().empty()) return result;
            continue;
        }
        if (!listing.opened) {
            report.set_reason(open_failure(listing.session));
            return result;
        }
        return sectors_of(listing, report);
    }
    result.status = ListStatus::not_this_kind;
    report.set_reason("the volume " + volume + " holds neither a FAT nor an NTFS file system");
    return result;
}
