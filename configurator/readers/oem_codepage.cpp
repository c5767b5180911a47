// The system's OEM code page, the one in which FAT keeps 8.3 names. Windows
// has one per system; Linux has none, so the front end names an iconv code
// page (ZENTRIX_OEM_CODEPAGE; CP437, the DOS code page that Linux's FAT
// driver also assumes, when none is named).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "name_match.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace {

constexpr int char_bytes_max = 4;

std::string& chosen_code_page() {
    static std::string name;
    return name;
}

#ifdef _WIN32
// One character (one unit, or a surrogate pair) in the OEM code page, or -1.
// The bytes must decode to the same character again: no best-fit stand-in
// ('a' for 'ā') may pass for it. WC_NO_BEST_FIT_CHARS does not exist on
// Windows 9x and NT 4; the round trip works on every version.
int encode_char(const std::uint16_t* units, int count, unsigned char* out) {
    BOOL defaulted = FALSE;
    const int n = WideCharToMultiByte(CP_OEMCP, 0, reinterpret_cast<LPCWSTR>(units), count,
                                      reinterpret_cast<LPSTR>(out), char_bytes_max, nullptr, &defaulted);
    if (n <= 0 || defaulted) return -1;
    WCHAR back[4];
    const int m = MultiByteToWideChar(CP_OEMCP, MB_ERR_INVALID_CHARS, reinterpret_cast<LPCSTR>(out), n, back, 4);
    if (m != count || std::memcmp(back, units, sizeof(WCHAR) * static_cast<std::size_t>(count)) != 0) return -1;
    return n;
}

struct encoder {
    bool ready() const { return true; }
    int operator()(const std::uint16_t* units, int count, unsigned char* out) { return encode_char(units, count, out); }
};
#else
struct encoder {
    iconv_t cd;
    encoder() {
        const std::string& page = oem_code_page_name();
        cd = iconv_open(page.empty() ? "CP437" : page.c_str(), "UTF-16LE");
    }
    ~encoder() {
        if (ready()) iconv_close(cd);
    }
    encoder(const encoder&) = delete;
    encoder& operator=(const encoder&) = delete;
    bool ready() const { return cd != reinterpret_cast<iconv_t>(-1); }
    // iconv refuses a character the code page lacks (no //TRANSLIT).
    int operator()(const std::uint16_t* units, int count, unsigned char* out) {
        unsigned char in_bytes[4];
        for (int i = 0; i < count; ++i) {
            in_bytes[2 * i] = static_cast<unsigned char>(units[i]);
            in_bytes[2 * i + 1] = static_cast<unsigned char>(units[i] >> 8);
        }
        char* in = reinterpret_cast<char*>(in_bytes);
        std::size_t in_left = 2 * static_cast<std::size_t>(count);
        char* to = reinterpret_cast<char*>(out);
        std::size_t out_left = char_bytes_max;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &in, &in_left, &to, &out_left) == static_cast<std::size_t>(-1) || in_left != 0) return -1;
        // Code pages with shift states end theirs here; a stateless one writes nothing.
        if (iconv(cd, nullptr, nullptr, &to, &out_left) == static_cast<std::size_t>(-1)) return -1;
        return static_cast<int>(char_bytes_max - out_left);
    }
};
#endif

}  // namespace

void use_oem_code_page(const std::string& name) { chosen_code_page() = name; }

const std::string& oem_code_page_name() { return chosen_code_page(); }

int oem_encode(const std::uint16_t* units, int length, unsigned char* out, bool* single, int capacity) {
    // ASCII is itself in every DOS code page; so a code page that can't be
    // had still leaves the ASCII names, and they need no conversion.
    if (length > capacity) return -1;
    if (std::all_of(units, units + length, [](std::uint16_t unit) { return unit < 0x80; })) {
        for (int i = 0; i < length; ++i) {
            out[i] = static_cast<unsigned char>(units[i]);
            single[i] = true;
        }
        return length;
    }
    encoder encode;
    int k = 0;
    for (int i = 0; i < length;) {
        const int count = units[i] >= 0xd800 && units[i] <= 0xdbff && i + 1 < length ? 2 : 1;
        unsigned char bytes[char_bytes_max];
        int n = -1;
        if (units[i] < 0x80)
            bytes[0] = static_cast<unsigned char>(units[i]), n = 1;
        else if (encode.ready())
            n = encode(units + i, count, bytes);
        if (n <= 0 || k + n > capacity) return -1;
        for (int b = 0; b < n; ++b) {
            out[k + b] = bytes[b];
            single[k + b] = n == 1;
        }
        k += n;
        i += count;
    }
    return k;
}
