/*
 * Rounds byte requests out to whole sectors in 64-bit arithmetic, so 32-bit inputs can't overflow.
 */
#include "sector_span.h"

SectorSpan span_around(std::uint64_t position, std::uint64_t count) {
    const std::uint64_t head = position % SECTOR_BYTES;
    // Position 1000 and count 100 give head 488, then 587 | 511 = 1023, so length is 1024.
    const std::uint64_t length = count == 0 ? 0 : ((head + count - 1) | (SECTOR_BYTES - 1)) + 1;
    return {position - head, head, length};
}

std::uint64_t sector_byte(std::uint32_t sector, std::uint32_t byte_offset) {
    return std::uint64_t{sector} * SECTOR_BYTES + byte_offset;
}

std::uint64_t sectors_holding(std::uint32_t byte_offset, std::uint32_t byte_count) {
    return (std::uint64_t{byte_offset} + byte_count + SECTOR_BYTES - 1) / SECTOR_BYTES;
}

bool sector_fits(std::uint64_t byte_position) { return byte_position / SECTOR_BYTES < SECTOR_LIMIT; }
