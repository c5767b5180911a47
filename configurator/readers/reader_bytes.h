// Small helpers the readers share: little-endian fields and ASCII case.
#pragma once

#include <cstdint>

inline std::uint32_t le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
// The top byte is made unsigned before its shift, since 0x80 << 24 would not fit an int. The bytes
// 78 56 34 12 give 0x12345678.
inline std::uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t le64(const unsigned char* p) { return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32); }

inline unsigned char lower_ascii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

constexpr std::int32_t int32_max = 2147483647;
