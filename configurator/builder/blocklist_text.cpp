#include "blocklist_text.h"

#include <cstdio>

std::string blocklist_text_of(const std::vector<SectorRun>& runs) {
    std::string text;
    for (const SectorRun& run : runs) {
        char item[32];
        std::snprintf(item, sizeof item, "%s%u+%u", text.empty() ? "" : ",", static_cast<unsigned>(run.start),
                      static_cast<unsigned>(run.count));
        text += item;
    }
    return text;
}

void put_le(unsigned char* at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t get_le(const unsigned char* at, int width) {
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | at[i];
    return v;
}
