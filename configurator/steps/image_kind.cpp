// The image's kind: a floppy by its size, else a hard disk by its size and
// its master boot record, with the CHS geometry the emulated drive answers.
#include <string>

#include "cause_lines.h"
#include "configure_steps.h"
#include "floppy_formats.h"
#include "layout.h"
#include "le_fields.h"

namespace {

constexpr std::uint32_t PARTITION_TABLE = 446;
constexpr std::uint32_t PARTITION_ENTRY_SIZE = 16;
constexpr std::uint32_t PARTITION_ENTRIES = 4;
constexpr std::uint32_t MBR_SIGNATURE_AT = 510;
constexpr std::uint32_t CHS_LAST_CYLINDER = 1023;  // where CHS values stop counting
constexpr std::uint32_t MAX_SECTORS_PER_TRACK = 63;
constexpr std::uint32_t MAX_HEADS = 255;

bool hard_disk_size(std::uint64_t size) {
    return size >= layout::HARD_DISK_IMAGE_MIN_BYTES && size <= layout::HARD_DISK_IMAGE_MAX_BYTES &&
           size % layout::SECTOR_SIZE == 0;
}

// "368640, 737280, ... or 2949120"
std::string floppy_sizes() {
    std::string text;
    const std::size_t count = std::size(floppy::formats);
    for (std::size_t i = 0; i < count; ++i)
        text += (i == 0 ? "" : i + 1 == count ? " or " : ", ") + std::to_string(floppy::formats[i].bytes);
    return text;
}

struct Chs {
    std::uint32_t cylinder, head, sector;
};

// A partition entry's CHS triple: head, sector with the cylinder's top two
// bits, the cylinder's low byte.
Chs chs_at(const unsigned char* at) {
    return {static_cast<std::uint32_t>(((at[1] & 0xc0) << 2) | at[2]), at[0], static_cast<std::uint32_t>(at[1] & 0x3f)};
}

struct Entry {
    std::uint32_t type, first, count;
    Chs start, end;
};

Entry entry_of(const unsigned char* mbr, std::uint32_t index) {
    const unsigned char* e = mbr + PARTITION_TABLE + PARTITION_ENTRY_SIZE * index;
    return {e[4], get_le(e + 8, 4), get_le(e + 12, 4), chs_at(e + 1), chs_at(e + 5)};
}

// Whether `chs` names sector `lba` on a disk of `heads` x `sectors`: exactly,
// or as the saturated cylinder 1023 for a sector past CHS's reach.
bool names(const Chs& chs, std::uint64_t lba, std::uint32_t heads, std::uint32_t sectors) {
    const std::uint64_t cylinder = lba / (static_cast<std::uint64_t>(heads) * sectors);
    if (cylinder >= CHS_LAST_CYLINDER) return chs.cylinder == CHS_LAST_CYLINDER;
    return chs.cylinder == cylinder && chs.head == (lba / sectors) % heads && chs.sector == lba % sectors + 1;
}

// Every used entry's first and last sector are named by its CHS values on a
// disk of `heads` x `sectors`, at least one of them below the saturation.
bool table_agrees(const unsigned char* mbr, std::uint32_t heads, std::uint32_t sectors) {
    bool exact = false;
    for (std::uint32_t i = 0; i < PARTITION_ENTRIES; ++i) {
        const Entry e = entry_of(mbr, i);
        if (e.type == 0) continue;
        const std::uint64_t last = static_cast<std::uint64_t>(e.first) + e.count - 1;
        if (e.count == 0 || !names(e.start, e.first, heads, sectors) || !names(e.end, last, heads, sectors)) return false;
        exact = exact || e.end.cylinder < CHS_LAST_CYLINDER || e.start.cylinder < CHS_LAST_CYLINDER;
    }
    return exact;
}

DiskGeometry geometry_of(std::uint32_t heads, std::uint32_t sectors_per_track, std::uint32_t sectors) {
    const std::uint32_t cylinders = sectors / (heads * sectors_per_track);
    return {cylinders < layout::HARD_DISK_MAX_CYLINDERS ? cylinders : layout::HARD_DISK_MAX_CYLINDERS, heads,
            sectors_per_track};
}

// Why the master boot record can't be a hard-disk image's, or empty.
std::string mbr_fault(const unsigned char* mbr, std::uint64_t size) {
    if (mbr == nullptr || get_le(mbr + MBR_SIGNATURE_AT, 2) != layout::BOOT_SIGNATURE_WORD)
        return cause::NO_BOOT_SIGNATURE;
    const std::uint64_t sectors = size / layout::SECTOR_SIZE;
    bool used = false;
    for (std::uint32_t i = 0; i < PARTITION_ENTRIES; ++i) {
        const Entry e = entry_of(mbr, i);
        if (e.type == 0) continue;
        const std::uint64_t end = static_cast<std::uint64_t>(e.first) + e.count;
        if (e.first == 0 || e.count == 0 || end > sectors)
            return "its partition " + std::to_string(i + 1) + " (sectors " + std::to_string(e.first) + " to " +
                   std::to_string(end == 0 ? 0 : end - 1) + ") does not lie within its " + std::to_string(sectors) +
                   " sectors";
        used = true;
    }
    if (!used) return cause::NO_PARTITION;
    return "";
}

}  // namespace

bool check_image_size(std::uint64_t size, Report& report) {
    if (floppy::format_of_size(size) != nullptr || hard_disk_size(size)) return true;
    report.out("disk image size %uk\n", static_cast<unsigned>(size / 1024));
    report.out("a disk image of %llu bytes is of no kind the loader takes: a floppy image is %s bytes, a hard-disk "
               "image %u to %u bytes in whole sectors of %u\n",
               static_cast<unsigned long long>(size), floppy_sizes().c_str(),
               static_cast<unsigned>(layout::HARD_DISK_IMAGE_MIN_BYTES),
               static_cast<unsigned>(layout::HARD_DISK_IMAGE_MAX_BYTES), static_cast<unsigned>(layout::SECTOR_SIZE));
    return false;
}

bool shape_of_image(std::uint64_t size, const unsigned char* first_sector, ImageShape& shape, Report& report) {
    if (!check_image_size(size, report)) return false;
    shape = ImageShape{};
    shape.bytes = size;
    shape.sectors = static_cast<std::uint32_t>((size + layout::SECTOR_SIZE - 1) / layout::SECTOR_SIZE);
    if (floppy::format_of_size(size) != nullptr) return true;
    if (const std::string fault = mbr_fault(first_sector, size); !fault.empty()) {
        report.out("disk image size %uk\n", static_cast<unsigned>(size / 1024));
        report.out("a disk image of %llu bytes is no floppy's size, so it must be a hard-disk image, but %s\n",
                   static_cast<unsigned long long>(size), fault.c_str());
        return false;
    }
    shape.kind = ImageKind::hard_disk;
    shape.geometry = hard_disk_geometry(first_sector, shape.sectors);
    return true;
}

DiskGeometry hard_disk_geometry(const unsigned char* mbr, std::uint32_t sectors) {
    // The common geometry first, then larger tracks and more heads first:
    // a table of few entries may agree with more than one.
    if (table_agrees(mbr, layout::HARD_DISK_DEFAULT_HEADS, layout::HARD_DISK_DEFAULT_SECTORS) &&
        sectors >= layout::HARD_DISK_DEFAULT_HEADS * layout::HARD_DISK_DEFAULT_SECTORS)
        return geometry_of(layout::HARD_DISK_DEFAULT_HEADS, layout::HARD_DISK_DEFAULT_SECTORS, sectors);
    for (std::uint32_t spt = MAX_SECTORS_PER_TRACK; spt >= 1; --spt)
        for (std::uint32_t heads = MAX_HEADS; heads >= 1; --heads)
            if (sectors >= heads * spt && table_agrees(mbr, heads, spt)) return geometry_of(heads, spt, sectors);
    const std::uint32_t cylinders = sectors / (layout::HARD_DISK_DEFAULT_HEADS * layout::HARD_DISK_DEFAULT_SECTORS);
    DiskGeometry fallback = geometry_of(layout::HARD_DISK_DEFAULT_HEADS, layout::HARD_DISK_DEFAULT_SECTORS, sectors);
    if (cylinders == 0) fallback.cylinders = 1;
    return fallback;
}
