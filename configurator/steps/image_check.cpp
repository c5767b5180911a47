// The image check: the CRC-32 of the image's bytes, stored in the loader
// with the flag that tells the loader to compare it with what it loads.
#include <array>

#include "configure_steps.h"
#include "le_fields.h"
#include "layout.h"

namespace {

// CRC-32 of IEEE 802.3 (reflected polynomial EDB88320h, preset and final
// inversion), the one the loader computes while it loads.
std::array<std::uint32_t, 256> make_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xedb88320u : c >> 1;
        table[n] = c;
    }
    return table;
}

}  // namespace

std::uint32_t crc32_update(std::uint32_t state, const unsigned char* bytes, std::size_t length) {
    static const std::array<std::uint32_t, 256> table = make_table();
    for (std::size_t i = 0; i < length; ++i) state = table[(state ^ bytes[i]) & 0xff] ^ (state >> 8);
    return state;
}

std::uint32_t crc32_of(const unsigned char* bytes, std::size_t length) {
    return crc32_end(crc32_update(CRC32_START, bytes, length));
}

bool store_image_check(FileBytes& loader, std::uint32_t crc, Report& report) {
    unsigned char block[layout::IMAGE_CHECK_SIZE] = {};
    block[layout::IMAGE_CHECK_FLAG - layout::IMAGE_CHECK] = layout::IMAGE_CHECK_ON;
    put_le(block + (layout::IMAGE_CHECK_CRC - layout::IMAGE_CHECK), crc, 4);
    if (!patch_file(loader, layout::IMAGE_CHECK, sizeof block, block)) {
        report.out("the loader is %llu bytes, too short for its image check\n",
                   static_cast<unsigned long long>(loader.size()));
        return false;
    }
    report.out("image check: CRC-32 %08X stored\n", static_cast<unsigned>(crc));
    return true;
}

bool store_image_check(FileBytes& loader, const FileBytes& image, Report& report) {
    return store_image_check(loader, crc32_of(image.data(), image.size()), report);
}
