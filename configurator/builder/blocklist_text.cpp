#include "blocklist_text.h"

#include <cstdio>
#include <cstring>

void for_each_blocklist_run(const char* text, const std::function<bool(const BlocklistRun&)>& take) {
    const char* p = text;
    if (*p == '(') {
        p = std::strchr(p, ')');
        if (p == nullptr) return;  // an unclosed device name lists nothing
        ++p;
    }
    while (*p != '\0') {
        int start = 0;
        short count = 0;
        if (std::sscanf(p, "%d+%hd", &start, &count) != 2) return;
        if (!take(BlocklistRun{start, count})) return;
        p = std::strchr(p, ',');
        if (p == nullptr) return;
        ++p;
    }
}

void put_le(unsigned char* at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t get_le(const unsigned char* at, int width) {
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | at[i];
    return v;
}
