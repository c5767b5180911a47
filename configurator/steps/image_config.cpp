// The image steps: the loader's image sector table, its drive geometry block
// and its automatic-removal flag.
#include <algorithm>

#include "blocklist_text.h"
#include "configure_steps.h"
#include "le_fields.h"
#include "layout.h"

namespace {

constexpr unsigned char geometry_1440k[layout::GEOMETRY_BLOCK_SIZE] = {0x00, 0x40, 0x0b, 0x12, 0x50, 0x00, 0x02};
constexpr unsigned char geometry_2880k[layout::GEOMETRY_BLOCK_SIZE] = {0x01, 0x80, 0x16, 0x24, 0x50, 0x00, 0x02};

// The geometry block for an image of `size` bytes, or null.
const unsigned char* geometry_for(std::uint64_t size) {
    if (size == layout::IMAGE_SIZE_2880K) return geometry_2880k;
    if (size == layout::IMAGE_SIZE_1440K) return geometry_1440k;
    return nullptr;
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
    if (geometry_for(size) != nullptr) return 0;
    if (size > layout::IMAGE_SIZE_2880K) {
        report.out("image file exceed 2880k\n");
    } else {
        report_size(size, report);
        report.out("error not support this type disk image \n");
    }
    return -1;
}

int patch_disk_geometry(std::uint64_t image_size, FileBytes& loader, Report& report) {
    const unsigned char* block = geometry_for(image_size);
    if (block == nullptr) return check_image_size(image_size, report);
    report_size(image_size, report);
    return patch_file(loader, layout::GEOMETRY_BLOCK, layout::GEOMETRY_BLOCK_SIZE, block);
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
