#include "name_match.h"

#include "reader_bytes.h"

namespace {

bool is_ascii_letter(std::uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
std::uint32_t upper_ascii(std::uint32_t c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

// The next code point of UTF-8 text, or -1 when the bytes are not UTF-8
// (overlong forms, surrogates and values past U+10FFFF included).
std::int32_t next_code_point(const unsigned char*& p, const unsigned char* end) {
    const unsigned lead = *p++;
    if (lead < 0x80) return static_cast<std::int32_t>(lead);
    int more;
    std::uint32_t value;
    std::uint32_t least;
    if (lead >= 0xc2 && lead <= 0xdf) {
        more = 1, value = lead & 0x1f, least = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        more = 2, value = lead & 0x0f, least = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        more = 3, value = lead & 0x07, least = 0x10000;
    } else {
        return -1;
    }
    if (end - p < more) return -1;
    for (int i = 0; i < more; ++i) {
        if ((p[i] & 0xc0) != 0x80) return -1;
        value = (value << 6) | (p[i] & 0x3f);
    }
    p += more;
    if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return -1;
    return static_cast<std::int32_t>(value);
}

// The 8.3 entry as its name shows: blanks that pad the base name and the
// extension dropped, a dot only before an extension. `shown` applies the NT
// case flags to the ASCII letters that stand alone in the component's form
// (the only places where a folded match can have letters).
int short_name_form(const unsigned char* entry, const path_name& c, bool shown, unsigned char* out) {
    int base = 8;
    while (base > 0 && entry[base - 1] == ' ') --base;
    int extension = 3;
    while (extension > 0 && entry[8 + extension - 1] == ' ') --extension;
    int k = 0;
    for (int i = 0; i < base; ++i) {
        unsigned char b = entry[i];
        // A first byte 0xE5 marks a deleted entry: a name that begins with
        // that byte (a lead byte in several double-byte code pages) keeps
        // 0x05 in its place.
        if (i == 0 && b == 0x05) b = 0xe5;
        if (shown && (entry[12] & 0x08) && k < c.oem_length && c.oem_single[k] && is_ascii_letter(b)) b |= 0x20;
        out[k++] = b;
    }
    if (extension > 0) {
        out[k++] = '.';
        for (int i = 0; i < extension; ++i) {
            unsigned char b = entry[8 + i];
            if (shown && (entry[12] & 0x10) && k < c.oem_length && c.oem_single[k] && is_ascii_letter(b)) b |= 0x20;
            out[k++] = b;
        }
    }
    return k;
}

}  // namespace

bool make_path_name(const char* utf8, int bytes, bool want_oem, path_name& out) {
    out.length = 0;
    out.oem_length = -1;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    const unsigned char* const end = p + bytes;
    while (p < end) {
        const std::int32_t code = next_code_point(p, end);
        if (code < 0) return false;
        const int need = code >= 0x10000 ? 2 : 1;
        if (out.length + need > name_units_max) return false;
        if (need == 2) {
            out.units[out.length++] = static_cast<std::uint16_t>(0xd800 + ((code - 0x10000) >> 10));
            out.units[out.length++] = static_cast<std::uint16_t>(0xdc00 + ((code - 0x10000) & 0x3ff));
        } else {
            out.units[out.length++] = static_cast<std::uint16_t>(code);
        }
    }
    if (want_oem && out.length > 0 && out.length <= short_name_bytes)
        out.oem_length = oem_encode(out.units, out.length, out.oem, out.oem_single, short_name_bytes);
    return true;
}

name_match match_fat_long_name(const path_name& c, const std::uint16_t* name, int length) {
    if (length != c.length || length == 0) return name_match::none;
    bool exact = true;
    for (int i = 0; i < length; ++i) {
        if (name[i] == c.units[i]) continue;
        if (!is_ascii_letter(name[i]) || upper_ascii(name[i]) != upper_ascii(c.units[i])) return name_match::none;
        exact = false;
    }
    return exact ? name_match::exact : name_match::folded;
}

name_match match_fat_short_name(const path_name& c, const unsigned char* entry) {
    if (c.oem_length <= 0) return name_match::none;
    unsigned char stored[short_name_bytes];
    const int length = short_name_form(entry, c, false, stored);
    if (length != c.oem_length) return name_match::none;
    for (int i = 0; i < length; ++i) {
        if (stored[i] == c.oem[i]) continue;
        // Only a byte that is a character of its own folds: in a double-byte
        // character, a second byte in the range of ASCII letters is no letter.
        if (!c.oem_single[i] || !is_ascii_letter(stored[i]) || upper_ascii(stored[i]) != upper_ascii(c.oem[i]))
            return name_match::none;
    }
    unsigned char shown[short_name_bytes];
    short_name_form(entry, c, true, shown);
    for (int i = 0; i < length; ++i)
        if (shown[i] != c.oem[i]) return name_match::folded;
    return name_match::exact;
}

name_match match_ntfs_name(const path_name& c, const unsigned char* name, int length, const std::uint16_t* upcase) {
    if (length != c.length || length == 0) return name_match::none;
    bool exact = true;
    for (int i = 0; i < length; ++i) {
        const std::uint16_t unit = static_cast<std::uint16_t>(le16(name + 2 * i));
        if (unit == c.units[i]) continue;
        if (upcase[unit] != upcase[c.units[i]]) return name_match::none;
        exact = false;
    }
    return exact ? name_match::exact : name_match::folded;
}
