// The image steps: the loader's image sector table (a floppy) or run list (a
// hard disk), its drive geometry block, the image's size and the
// automatic-removal flag.
#include <algorithm>
#include <array>

#include "blocklist_text.h"
#include "configure_steps.h"
#include "le_fields.h"
#include "floppy_formats.h"
#include "layout.h"

namespace {

using GeometryBlock = std::array<unsigned char, layout::GEOMETRY_BLOCK_SIZE>;

// The drive geometry block: size flag, total sectors, sectors per track,
// cylinders, heads.
GeometryBlock geometry_block(std::uint32_t flag, std::uint32_t total, std::uint32_t sectors_per_track,
                             std::uint32_t cylinders, std::uint32_t heads) {
    using namespace layout;
    GeometryBlock block{};
    // The layout constants are offsets in the loader; taking off GEOMETRY_BLOCK turns them into
    // places in this block, which can then be patched in as one piece.
    auto field = [&](std::uint32_t place) { return block.data() + (place - GEOMETRY_BLOCK); };
    put_le(field(GEOMETRY_SIZE_FLAG), flag, 1);
    // Two bytes are enough for a floppy, at most 5,760 sectors. A hard disk's total may not fit,
    // so its caller passes 0.
    put_le(field(GEOMETRY_TOTAL_SECTORS), total, 2);
    put_le(field(GEOMETRY_SECTORS_PER_TRACK), sectors_per_track, 1);
    put_le(field(GEOMETRY_CYLINDERS), cylinders, 2);
    put_le(field(GEOMETRY_HEADS), heads, 1);
    return block;
}

void report_size(std::uint64_t size, Report& report) {
    report.out("disk image size %uk\n", static_cast<unsigned>(size / 1024));
}

// Must pass before configure_disk_image or configure_run_list writes, as both store through a bare
// pointer that checks no bounds.
bool table_window_fits(const FileBytes& loader, Report& report) {
    if (loader.size() >= layout::IMAGE_TABLE_WINDOW + layout::IMAGE_TABLE_WINDOW_SIZE) return true;
    report.out("the loader is %llu bytes, too short for its image table\n",
               static_cast<unsigned long long>(loader.size()));
    return false;
}

// patch_file with a message when the field lies past the loader's end; the loader is then
// unchanged.
bool patched(FileBytes& file, std::size_t offset, std::size_t length, const unsigned char* bytes, Report& report) {
    if (patch_file(file, offset, length, bytes)) return true;
    report.out("the loader is %llu bytes, too short for its field at 0x%x\n",
               static_cast<unsigned long long>(file.size()), static_cast<unsigned>(offset));
    return false;
}

}  // namespace

// Spells the runs out as one 4-byte sector number for each image sector, in image order: a run of
// 3 from sector 100 becomes 100, 101, 102, followed by a 0. The size check comes before the first
// store, so a refusal leaves the loader as it was.
bool configure_disk_image(FileBytes& loader, const std::vector<SectorRun>& runs, Report& report) {
    using namespace layout;
    report.out("disk image(%s)\n", blocklist_text_of(runs).c_str());
    if (!table_window_fits(loader, report)) return false;

    unsigned char* const table = loader.data() + IMAGE_TABLE;
    std::uint32_t entries = 0;
    for (const SectorRun& run : runs) {
        // Nothing past the 5,760th slot: the most a 2.88 MB image has.
        for (std::uint32_t i = 0; i < run.count && entries < IMAGE_TABLE_MAX_ENTRIES; ++i)
            put_le(table + 4 * entries++, run.start + i, 4);
    }
    // The zero entry ends the table. With the table full it goes in the slot after the last
    // allowed entry, so the window needs room for one more than IMAGE_TABLE_MAX_ENTRIES.
    put_le(table + 4 * entries, 0, 4);
    return true;
}

// Joins runs that follow one another both in the list and on the volume: {100, 8}, {108, 8}, {200,
// 4} become {100, 16}, {200, 4}. The list is never sorted, as its order is the order of the
// image's bytes; {108, 8}, {100, 8} stays two runs. Empty runs are dropped, so they take up no
// entry.
std::vector<SectorRun> merged_runs(const std::vector<SectorRun>& runs) {
    std::vector<SectorRun> merged;
    for (const SectorRun& run : runs) {
        if (run.count == 0) continue;
        // Fetched anew for each run, as push_back may move the elements. The sums below are made
        // in 64 bits: in 32, a run of 0x10 sectors from 0xfffffff0 would seem to end at 0 and join
        // a run starting there.
        SectorRun* last = merged.empty() ? nullptr : &merged.back();
        // A count stays below 2^32: a run that would pass it starts anew.
        if (last != nullptr && static_cast<std::uint64_t>(last->start) + last->count == run.start &&
            static_cast<std::uint64_t>(last->count) + run.count <= 0xffffffffu)
            last->count += run.count;
        else
            merged.push_back(run);
    }
    return merged;
}

bool check_run_list(const std::vector<SectorRun>& runs, Report& report) {
    // Counted after merging, since the merged runs are what configure_run_list stores; a long list
    // of touching runs may still pass.
    const std::size_t pieces = merged_runs(runs).size();
    if (pieces <= layout::RUN_LIST_MAX_RUNS) return true;
    // %lu, not %zu: the Windows C library's printf knows no size_t length.
    report.out("the hard-disk image lies in %lu pieces on its volume, more than the %lu the loader can list; "
               "defragment the volume or copy the file anew, then run the install again\n",
               static_cast<unsigned long>(pieces), static_cast<unsigned long>(layout::RUN_LIST_MAX_RUNS));
    return false;
}

bool configure_run_list(FileBytes& loader, const std::vector<SectorRun>& runs, Report& report) {
    using namespace layout;
    // Both refusals, too many pieces and too short a loader, come before the first store, so
    // neither leaves a half-written list.
    if (!check_run_list(runs, report)) return false;
    const std::vector<SectorRun> merged = merged_runs(runs);
    report.out("disk image(%s)\n", blocklist_text_of(merged).c_str());
    if (!table_window_fits(loader, report)) return false;
    unsigned char* entry = loader.data() + RUN_LIST;
    for (const SectorRun& run : merged) {
        put_le(entry, run.start, 4);
        put_le(entry + 4, run.count, 4);
        entry += RUN_LIST_ENTRY_SIZE;
    }
    // A pair of zeros ends the list. It follows the last run, so a list of RUN_LIST_MAX_RUNS needs
    // room for one entry more.
    put_le(entry, 0, 4);
    put_le(entry + 4, 0, 4);
    return true;
}

// Compares the geometry in a floppy image's boot sector with the one its size implies. An image of
// no floppy size gets only the size check, without a look at `first_sector`; for a floppy, at
// least the first 36 bytes must be readable.
bool check_image_boot_sector(std::uint64_t size, const unsigned char* first_sector, Report& report) {
    const floppy::Format* format = floppy::format_of_size(size);
    if (format == nullptr) return check_image_size(size, report);
    const unsigned char* const sector = first_sector;
    // A FAT boot sector of 512-byte sectors, as DOS formats floppies; other
    // boot code carries no geometry to check.
    const bool jump = sector[0] == 0xeb || sector[0] == 0xe9;
    const std::uint32_t cluster = get_le(sector + 0x0d, 1), fats = get_le(sector + 0x10, 1);
    // The 16-bit total at 13h is zero when the count is kept in the 32-bit field at 20h.
    const std::uint32_t total = get_le(sector + 0x13, 2) != 0 ? get_le(sector + 0x13, 2) : get_le(sector + 0x20, 4);
    const std::uint32_t spt = get_le(sector + 0x18, 2), heads = get_le(sector + 0x1a, 2);
    // Every test must hold before the fields are believed. The cluster size must be a power of
    // two: 4 & 3 is 0 and passes, 6 & 5 is 4 and fails; zero would pass that test too, so it is
    // ruled out first.
    const bool bpb = jump && get_le(sector + 0x0b, 2) == layout::SECTOR_SIZE && cluster != 0 &&
                     (cluster & (cluster - 1)) == 0 && get_le(sector + 0x0e, 2) != 0 && (fats == 1 || fats == 2) &&
                     total != 0 && spt != 0 && spt <= 63 && heads != 0 && heads <= 255;
    // A sector without a believable parameter block passes, as there is nothing to compare. With
    // one, sectors a track and heads must both match: 9 sectors a track in a 1440k image, read
    // with 18, is refused.
    if (!bpb || (spt == format->sectors_per_track && heads == format->heads)) return true;
    report.out("the image's boot sector gives %u sectors a track and %u heads, but a %uk image is read as "
               "%u cylinders, %u heads and %u sectors a track\n",
               static_cast<unsigned>(spt), static_cast<unsigned>(heads), static_cast<unsigned>(format->bytes / 1024),
               static_cast<unsigned>(format->cylinders), static_cast<unsigned>(format->heads),
               static_cast<unsigned>(format->sectors_per_track));
    return false;
}

bool patch_disk_geometry(std::uint64_t image_size, FileBytes& loader, Report& report) {
    const floppy::Format* format = floppy::format_of_size(image_size);
    if (format == nullptr) {
        // check_image_size prints the size line itself when it refuses, so report_size comes only
        // after it has passed; otherwise the line would appear twice. A valid hard-disk size still
        // ends in false here, since a size alone gives no geometry for it.
        if (!check_image_size(image_size, report)) return false;
        report_size(image_size, report);
        report.out("a disk image of %llu bytes is no floppy's size: its geometry comes from its partition table\n",
                   static_cast<unsigned long long>(image_size));
        return false;
    }
    report_size(image_size, report);
    const GeometryBlock block = geometry_block(format->drive_flag, format->sectors(), format->sectors_per_track,
                                               format->cylinders, format->heads);
    return patched(loader, layout::GEOMETRY_BLOCK, block.size(), block.data(), report);
}

bool patch_disk_geometry(const ImageShape& shape, FileBytes& loader, Report& report) {
    // A floppy's geometry is looked up from its size; shape.geometry is read only for a hard disk.
    if (shape.kind == ImageKind::floppy) return patch_disk_geometry(shape.bytes, loader, report);
    const DiskGeometry& g = shape.geometry;
    report_size(shape.bytes, report);
    report.out("hard-disk image: %u sectors as %u cylinders, %u heads, %u sectors a track\n",
               static_cast<unsigned>(shape.sectors), static_cast<unsigned>(g.cylinders),
               static_cast<unsigned>(g.heads), static_cast<unsigned>(g.sectors_per_track));
    // The size of a hard disk is at IMAGE_SECTORS_AT: no total here.
    const GeometryBlock block = geometry_block(layout::HARD_DISK_FLAG, 0, g.sectors_per_track, g.cylinders, g.heads);
    return patched(loader, layout::GEOMETRY_BLOCK, block.size(), block.data(), report);
}

// Four bytes, as a hard disk's count outgrows two: an image of 1 GiB has 2,097,152 sectors.
bool store_image_sectors(FileBytes& loader, std::uint32_t sectors, Report& report) {
    unsigned char field[4];
    put_le(field, sectors, 4);
    return patched(loader, layout::IMAGE_SECTORS_AT, sizeof field, field, report);
}

// Prints nothing: false means that the loader is too short to have the flag, and telling the user
// is left to the caller.
bool clear_auto_removal_flag(FileBytes& loader) {
    const unsigned char off = 0;
    return patch_file(loader, layout::AUTO_REMOVAL_FLAG, 1, &off);
}

// Overwrites bytes in place and never lengthens the file; on false nothing has been written. The
// order of the tests matters: once offset is known to be within the size, the subtraction can't
// wrap, while offset + length could. In a file of 512 bytes, 2 bytes at 510 fit and 3 don't.
bool patch_file(FileBytes& file, std::size_t offset, std::size_t length, const unsigned char* bytes) {
    if (offset > file.size() || length > file.size() - offset) return false;
    std::copy(bytes, bytes + length, file.begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
}
