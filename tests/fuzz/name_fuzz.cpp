// Fuzz target: the name comparison of the readers (name_match.h). Checks
// each comparison against a plain model of its rule and a name against
// itself; aborts on any difference.
//
// Input: one byte n, then n bytes of path component (UTF-8 or not), then
// the bytes of a name to compare with: read as little-endian UTF-16 units
// (FAT long name, NTFS name) and as a 13-byte 8.3 directory entry.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "name_match.h"

namespace {

// An upper-case table like a volume's: ASCII and Latin-1 letters, Greek,
// and full-width Latin letters mapped; every other unit to itself.
const std::uint16_t* upcase_table() {
    static std::vector<std::uint16_t> table = [] {
        std::vector<std::uint16_t> t(65536);
        for (std::uint32_t u = 0; u < 65536; ++u) t[u] = static_cast<std::uint16_t>(u);
        for (std::uint32_t u = 'a'; u <= 'z'; ++u) t[u] = static_cast<std::uint16_t>(u - 32);
        for (std::uint32_t u = 0xe0; u <= 0xfe; ++u)
            if (u != 0xf7) t[u] = static_cast<std::uint16_t>(u - 32);
        for (std::uint32_t u = 0x3b1; u <= 0x3c9; ++u)
            if (u != 0x3c2) t[u] = static_cast<std::uint16_t>(u - 32);
        for (std::uint32_t u = 0xff41; u <= 0xff5a; ++u) t[u] = static_cast<std::uint16_t>(u - 32);
        return t;
    }();
    return table.data();
}

std::uint16_t fold_ascii(std::uint16_t u) { return u >= 'a' && u <= 'z' ? static_cast<std::uint16_t>(u - 32) : u; }

// The rule, written plainly: lengths equal; every unit equal (exact) or
// equal after `fold` (folded).
template <class Fold>
name_match model(const std::uint16_t* a, int a_length, const std::uint16_t* b, int b_length, Fold fold) {
    if (a_length != b_length || a_length == 0) return name_match::none;
    if (std::equal(a, a + a_length, b)) return name_match::exact;
    for (int i = 0; i < a_length; ++i)
        if (fold(a[i]) != fold(b[i])) return name_match::none;
    return name_match::folded;
}

void check(bool ok) {
    if (!ok) std::abort();
}

void check_short_names(const path_name& c, const unsigned char* entry_bytes) {
    unsigned char entry[13];
    std::memcpy(entry, entry_bytes, 13);
    const name_match any = match_fat_short_name(c, entry);
    if (c.oem_length <= 0) check(any == name_match::none);
    // The component's own 8.3 entry, where it has one, matches it exactly.
    if (c.oem_length <= 0) return;
    const unsigned char* dot = static_cast<const unsigned char*>(std::memchr(c.oem, '.', static_cast<std::size_t>(c.oem_length)));
    const int base = dot != nullptr ? static_cast<int>(dot - c.oem) : c.oem_length;
    const int extension = dot != nullptr ? c.oem_length - base - 1 : 0;
    if (base < 1 || base > 8 || extension > 3 || (dot != nullptr && extension == 0)) return;
    if (dot != nullptr && std::memchr(dot + 1, '.', static_cast<std::size_t>(extension)) != nullptr) return;
    if (c.oem[base - 1] == ' ' || (extension > 0 && c.oem[c.oem_length - 1] == ' ') || c.oem[0] == 0x05) return;
    unsigned char own[13];
    std::memset(own, ' ', 11);
    std::memcpy(own, c.oem, static_cast<std::size_t>(base));
    if (extension > 0) std::memcpy(own + 8, dot + 1, static_cast<std::size_t>(extension));
    if (own[0] == 0xe5) own[0] = 0x05;
    own[11] = 0x20;
    own[12] = 0;
    check(match_fat_short_name(c, own) == name_match::exact);
    // Shown in lower case by the NT flags, its upper-case form stays a match.
    own[12] = 0x18;
    check(match_fat_short_name(c, own) != name_match::none);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // 8.3 names in a double-byte code page: lead and trail bytes.
    static const bool oem = [] {
#ifndef _WIN32
        use_oem_code_page("CP936");
#endif
        return true;
    }();
    (void)oem;
    if (size < 1) return 0;
    const std::size_t n = std::min<std::size_t>(data[0], size - 1);
    const char* component = reinterpret_cast<const char*>(data + 1);
    const std::uint8_t* rest = data + 1 + n;
    const std::size_t rest_size = size - 1 - n;

    path_name c;
    if (!make_path_name(component, static_cast<int>(n), true, c)) return 0;
    check(c.length >= 0 && c.length <= name_units_max && c.oem_length <= short_name_bytes);

    // The name against itself, and against its ASCII upper case.
    std::vector<unsigned char> own(2 * static_cast<std::size_t>(c.length));
    std::vector<std::uint16_t> upper(c.units, c.units + c.length);
    for (int i = 0; i < c.length; ++i) {
        own[2 * i] = static_cast<unsigned char>(c.units[i]);
        own[2 * i + 1] = static_cast<unsigned char>(c.units[i] >> 8);
        upper[i] = fold_ascii(c.units[i]);
    }
    if (c.length > 0) {
        check(match_fat_long_name(c, c.units, c.length) == name_match::exact);
        check(match_ntfs_name(c, own.data(), c.length, upcase_table()) == name_match::exact);
        check(match_fat_long_name(c, upper.data(), c.length) != name_match::none);
    }

    // Against the rest of the input.
    const int units = static_cast<int>(std::min<std::size_t>(rest_size / 2, name_units_max));
    std::vector<std::uint16_t> other(static_cast<std::size_t>(units));
    for (int i = 0; i < units; ++i) other[i] = static_cast<std::uint16_t>(rest[2 * i] | (rest[2 * i + 1] << 8));
    check(match_fat_long_name(c, other.data(), units) == model(c.units, c.length, other.data(), units, fold_ascii));
    const std::uint16_t* table = upcase_table();
    check(match_ntfs_name(c, rest, units, table) ==
          model(c.units, c.length, other.data(), units, [table](std::uint16_t u) { return table[u]; }));

    unsigned char entry[13];
    std::memset(entry, ' ', sizeof entry);
    std::memcpy(entry, rest, std::min<std::size_t>(rest_size, sizeof entry));
    check_short_names(c, entry);
    return 0;
}
