// The disk units every layer of the configurator counts in, named once.
#pragma once

#include <cstdint>

#include "layout.h"

// Bytes in a sector: the boot code's sector (boot/layout.def), the unit of
// its BIOS reads and of every sector list the configurator writes.
constexpr std::uint32_t SECTOR_BYTES = layout::SECTOR_SIZE;
// The first sector number that a boot file can't hold: the boot files keep
// sector numbers as unsigned 32-bit values.
constexpr std::uint64_t SECTOR_LIMIT = std::uint64_t{1} << 32;
// The last sector number a boot file can hold, for signed arithmetic.
constexpr std::int64_t SECTOR_MAX = static_cast<std::int64_t>(SECTOR_LIMIT - 1);
