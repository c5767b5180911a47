// Little-endian fields in the boot files' bytes, as the steps read and patch
// them at the places boot/layout.def names.
#pragma once

#include <cstdint>

// Stores the low `width` bytes of `value` at `at`, least significant first.
inline void put_le(unsigned char* at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The `width`-byte little-endian value at `at`.
inline std::uint32_t get_le(const unsigned char* at, int width) {
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | at[i];
    return v;
}
