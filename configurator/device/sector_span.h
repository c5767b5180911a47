// Sector arithmetic shared by every device path: where a request lies in
// whole 512-byte sectors, and whether a place can be named by the unsigned
// 32-bit sector numbers that the boot files hold.
#pragma once

#include <cstdint>

#include "disk_units.h"


struct SectorSpan {
    std::uint64_t aligned;  // byte position of the first whole sector
    std::uint64_t head;     // bytes of that sector before the request
    std::uint64_t length;   // whole-sector bytes covering head + request
};

// span_around: byte position, byte count -> the whole sectors holding them;
// a zero count gives a zero length. Never fails.
SectorSpan span_around(std::uint64_t position, std::uint64_t count);

// sector_byte: sector, byte offset (may exceed 511) -> the byte position
// they name, formed in 64 bits. Never fails.
std::uint64_t sector_byte(std::uint32_t sector, std::uint32_t byte_offset);

// sectors_holding: byte offset, byte count -> the sectors, from the one the
// offset counts from, that hold the bytes. Never fails.
std::uint64_t sectors_holding(std::uint32_t byte_offset, std::uint32_t byte_count);

// sector_fits: byte position -> whether its sector is below 2^32.
bool sector_fits(std::uint64_t byte_position);
