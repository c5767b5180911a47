// The image steps: the loader's image sector table, its drive geometry block
// and its automatic-removal flag.
#include <algorithm>
#include <array>

#include "blocklist_text.h"
#include "configure_steps.h"
#include "le_fields.h"
#include "floppy_formats.h"
#include "layout.h"

namespace {

using GeometryBlock = std::array<unsigned char, layout::GEOMETRY_BLOCK_SIZE>;

// The drive geometry block for an image of the format: size flag, total
// sectors, sectors per track, cylinders, heads.
GeometryBlock geometry_block(const floppy::Format& format) {
    using namespace layout;
    GeometryBlock block{};
    auto field = [&](std::uint32_t place) { return block.data() + (place - GEOMETRY_BLOCK); };
    put_le(field(GEOMETRY_SIZE_FLAG), format.drive_flag, 1);
    put_le(field(GEOMETRY_TOTAL_SECTORS), format.sectors(), 2);
    put_le(field(GEOMETRY_SECTORS_PER_TRACK), format.sectors_per_track, 1);
    put_le(field(GEOMETRY_CYLINDERS), format.cylinders, 2);
    put_le(field(GEOMETRY_HEADS), format.heads, 1);
    return block;
}

void report_size(std::uint64_t size, Report& report) {
    report.out("disk image size %uk\n", static_cast<unsigned>(size / 1024));
}

}  // namespace

int configure_disk_image(FileBytes& loader, const std::vector<SectorRun>& runs, Report& report) {
    using namespace layout;
    report.out("disk image(%s)\n", blocklist_text_of(runs).c_str());
    if (loader.size() < IMAGE_TABLE_WINDOW + IMAGE_TABLE_WINDOW_SIZE) return -1;

    unsigned char* const table = loader.data() + IMAGE_TABLE;
    std::uint32_t entries = 0;
    for (const SectorRun& run : runs) {
        // Nothing past the 5,760th slot: the most a 2.88 MB image has.
        for (std::uint32_t i = 0; i < run.count && entries < IMAGE_TABLE_MAX_ENTRIES; ++i)
            put_le(table + 4 * entries++, run.start + i, 4);
    }
    put_le(table + 4 * entries, 0, 4);
    return 0;
}

int check_image_size(std::uint64_t size, Report& report) {
    if (floppy::format_of_size(size) != nullptr) return 0;
    if (size > layout::IMAGE_SIZE_2880K) {
        report.out("image file exceed 2880k\n");
    } else {
        report_size(size, report);
        report.out("error not support this type disk image \n");
    }
    return -1;
}

int check_image_boot_sector(const FileBytes& image, Report& report) {
    const floppy::Format* format = floppy::format_of_size(image.size());
    if (format == nullptr) return check_image_size(image.size(), report);
    const unsigned char* const sector = image.data();
    // A FAT boot sector of 512-byte sectors, as DOS formats floppies; other
    // boot code carries no geometry to check.
    const bool jump = sector[0] == 0xeb || sector[0] == 0xe9;
    const std::uint32_t cluster = get_le(sector + 0x0d, 1), fats = get_le(sector + 0x10, 1);
    const std::uint32_t total = get_le(sector + 0x13, 2) != 0 ? get_le(sector + 0x13, 2) : get_le(sector + 0x20, 4);
    const std::uint32_t spt = get_le(sector + 0x18, 2), heads = get_le(sector + 0x1a, 2);
    const bool bpb = jump && get_le(sector + 0x0b, 2) == layout::SECTOR_SIZE && cluster != 0 &&
                     (cluster & (cluster - 1)) == 0 && get_le(sector + 0x0e, 2) != 0 && (fats == 1 || fats == 2) &&
                     total != 0 && spt != 0 && spt <= 63 && heads != 0 && heads <= 255;
    if (!bpb || (spt == format->sectors_per_track && heads == format->heads)) return 0;
    report.out("the image's boot sector gives %u sectors a track and %u heads, but a %uk image is read as "
               "%u cylinders, %u heads and %u sectors a track\n",
               static_cast<unsigned>(spt), static_cast<unsigned>(heads), static_cast<unsigned>(format->bytes / 1024),
               static_cast<unsigned>(format->cylinders), static_cast<unsigned>(format->heads),
               static_cast<unsigned>(format->sectors_per_track));
    return -1;
}

int patch_disk_geometry(std::uint64_t image_size, FileBytes& loader, Report& report) {
    const floppy::Format* format = floppy::format_of_size(image_size);
    if (format == nullptr) return check_image_size(image_size, report);
    report_size(image_size, report);
    const GeometryBlock block = geometry_block(*format);
    return patch_file(loader, layout::GEOMETRY_BLOCK, block.size(), block.data());
}

int clear_auto_removal_flag(FileBytes& loader) {
    const unsigned char off = 0;
    return patch_file(loader, layout::AUTO_REMOVAL_FLAG, 1, &off);
}

int patch_file(FileBytes& file, std::size_t offset, std::size_t length, const unsigned char* bytes) {
    if (offset > file.size() || length > file.size() - offset) return -1;
    std::copy(bytes, bytes + length, file.begin() + static_cast<std::ptrdiff_t>(offset));
    return 0;
}
