// The image steps: the loader's image sector table, its drive geometry block
// and its automatic-removal flag.
#include <cstdio>
#include <vector>

#include "blocklist_text.h"
#include "configure_steps.h"
#include "file_access.h"
#include "layout.h"

namespace {

constexpr unsigned char geometry_1440k[layout::GEOMETRY_BLOCK_SIZE] = {0x00, 0x40, 0x0b, 0x12, 0x50, 0x00, 0x02};
constexpr unsigned char geometry_2880k[layout::GEOMETRY_BLOCK_SIZE] = {0x01, 0x80, 0x16, 0x24, 0x50, 0x00, 0x02};

// Size of a file that is only measured; -1 when it cannot be opened.
std::int64_t measure(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return -1;
    const std::int64_t size = file_size(f);
    std::fclose(f);
    return size;
}

}  // namespace

int configure_disk_image(const char* stage2_path, const char* image_path, const char* blocklist) {
    using namespace layout;
    std::printf("disk image(%s)\n", blocklist);

    std::FILE* f = open_for_update(stage2_path);
    if (f == nullptr) return -1;
    if (measure(image_path) > static_cast<std::int64_t>(IMAGE_SIZE_2880K)) {
        std::perror("image file exceed 2880k\n");
        std::fclose(f);
        return -1;
    }

    std::vector<unsigned char> window(IMAGE_TABLE_WINDOW_SIZE);
    if (!read_at(f, IMAGE_TABLE_WINDOW, window.data(), window.size())) {
        std::fclose(f);
        return -1;
    }
    unsigned char* const table = window.data() + (IMAGE_TABLE - IMAGE_TABLE_WINDOW);

    unsigned entries = 0;
    std::int64_t listed = 0;
    put_le(table, 0, 4);
    for_each_blocklist_run(blocklist, [&](const BlocklistRun& run) {
        int count = run.count;
        listed += static_cast<std::int64_t>(count) * SECTOR_SIZE;
        if (count != 0) {
            if (listed > static_cast<std::int64_t>(IMAGE_SIZE_2880K))
                count -= static_cast<int>((listed - IMAGE_SIZE_2880K) / SECTOR_SIZE);
            for (int i = 0; i < count && entries < IMAGE_TABLE_MAX_ENTRIES; ++i)
                put_le(table + 4 * entries++, static_cast<std::uint32_t>(run.start) + i, 4);
        }
        return true;
    });
    put_le(table + 4 * entries, 0, 4);

    const bool written = write_at(f, IMAGE_TABLE_WINDOW, window.data(), window.size());
    std::fclose(f);
    return written ? 0 : -1;
}

int patch_disk_geometry(const char* image_path, const char* stage2_path) {
    using namespace layout;
    std::FILE* f = open_for_update(image_path);
    if (f == nullptr) return -1;
    const std::int64_t size = file_size(f);
    std::fclose(f);

    std::printf("disk image size %dk\n", static_cast<int>(size / 1024));
    const unsigned char* block = nullptr;
    if (size == IMAGE_SIZE_2880K) block = geometry_2880k;
    else if (size == IMAGE_SIZE_1440K) block = geometry_1440k;
    if (block == nullptr) {
        std::printf("error not support this type disk image \n");
        return -1;
    }
    return patch_file(stage2_path, GEOMETRY_BLOCK, GEOMETRY_BLOCK_SIZE, block) < 0 ? -1 : 0;
}

int clear_auto_removal_flag(const char* stage2_path) {
    const unsigned char off = 0;
    return patch_file(stage2_path, layout::AUTO_REMOVAL_FLAG, 1, &off);
}

int patch_file(const char* path, long offset, int length, const unsigned char* bytes) {
    std::FILE* f = open_for_update(path);
    if (f == nullptr) return -1;
    // A patch never lengthens a file.
    if (!(file_size(f) > static_cast<std::int64_t>(offset) + length - 1)) {
        std::perror("patch failed\n");
        std::fclose(f);
        return -1;
    }
    const bool written = write_at(f, offset, bytes, static_cast<std::size_t>(length));
    std::fclose(f);
    return written ? 0 : -1;
}
