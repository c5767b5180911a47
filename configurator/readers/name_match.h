// How the readers compare a path component with the names a directory
// holds. The component arrives as UTF-8 and is compared as UTF-16:
//   FAT long names: every UTF-16 unit, ASCII letters without case;
//   FAT 8.3 names: the component's bytes in the system's OEM code page
//     against the entry's bytes, ASCII letters without case;
//   NTFS names: every unit through the volume's own upper-case table.
// Nothing else is folded: a blank, an underscore and a character above
// U+00FF are themselves, so "x y.img", "x_y.img" and "x" never meet.
#pragma once

#include <cstdint>
#include <string>

constexpr int name_units_max = 255;  // the longest FAT or NTFS name
constexpr int short_name_bytes = 12; // "NAMENAME.EXT"

// A path component in the forms the readers compare it in.
struct path_name {
    std::uint16_t units[name_units_max];
    int length = 0;  // UTF-16 units
    // The component in the OEM code page when it can be an 8.3 name (it
    // encodes in at most 12 bytes): oem_length bytes, and for each byte
    // whether it is a character of its own (never part of a double-byte
    // character). -1 when it has no 8.3 form.
    unsigned char oem[short_name_bytes];
    bool oem_single[short_name_bytes];
    int oem_length = -1;
};

// How well a name matches: not at all, only when ASCII letters (FAT) or the
// upper-case table (NTFS) are taken without case, or unit for unit.
enum class name_match { none = 0, folded = 1, exact = 2 };

// Fills `out` from the `bytes` UTF-8 bytes at `utf8`; with `want_oem` also its
// 8.3 form. False when the bytes are not UTF-8 or the name is too long for
// any directory entry.
bool make_path_name(const char* utf8, int bytes, bool want_oem, path_name& out);

// A FAT long name of `length` UTF-16 units.
name_match match_fat_long_name(const path_name& component, const std::uint16_t* name, int length);

// A FAT 8.3 directory entry (its first 13 bytes: 11 name bytes, attribute,
// and the NT case flags of byte 12, which say that the base name (0x08)
// or the extension (0x10) shows in lower case: the exact form).
name_match match_fat_short_name(const path_name& component, const unsigned char* entry);

// An NTFS file name: `length` little-endian UTF-16 units at `name`;
// `upcase` maps every unit (65,536 entries).
name_match match_ntfs_name(const path_name& component, const unsigned char* name, int length,
                           const std::uint16_t* upcase);

// Encodes UTF-16 units into the system's OEM code page, one character at a
// time (oem_codepage.cpp: Windows' OEM code page; elsewhere the iconv code
// page named by use_oem_code_page, CP437 when none is). Writes at most
// `capacity` bytes to `out` and marks in `single` each byte that is a
// character by itself. Returns the byte count, or -1 when a character has no
// form in that code page or the bytes would not fit.
int oem_encode(const std::uint16_t* units, int length, unsigned char* out, bool* single, int capacity);

// use_oem_code_page: an iconv code page name, or "" for CP437 -> used by
// every later oem_encode where the system has no OEM code page of its own
// (Linux). The front end names it once (ZENTRIX_OEM_CODEPAGE).
void use_oem_code_page(const std::string& name);
// The name in use ("" when none was given).
const std::string& oem_code_page_name();

// The part of a path that a reason names: from `start` up to `end` without
// its trailing '/', printed with "%.*s"; "/" for the root.
struct path_part {
    int length;
    const char* text;
};
inline path_part part_before(const char* start, const char* end) {
    while (end > start && end[-1] == '/') --end;
    return end == start ? path_part{1, "/"} : path_part{static_cast<int>(end - start), start};
}

struct reader_session;

// A lookup of `name` (its first `length` bytes) in `folder` that found no
// entry, or several that match only when case is ignored (`what` names them:
// "entries", "files"): sets the session's error code and reason. Always 0,
// the open's failure value. (With the session's other helpers in
// reader_access.cpp, so that the comparisons link alone.)
bool name_not_found(reader_session& s, const char* name, int length, path_part folder);
bool name_ambiguous(reader_session& s, const char* name, int length, path_part folder, const char* what);
