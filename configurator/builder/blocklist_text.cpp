/*
 * Writes runs as text in the order given, neither merging nor checking them.
 */
#include "blocklist_text.h"

#include <cstdio>

std::string blocklist_text_of(const std::vector<SectorRun>& runs) {
    std::string text;
    for (const SectorRun& run : runs) {
        // The longest item, a comma, two ten-digit numbers, a plus and the NUL, takes 23 bytes.
        char item[32];
        std::snprintf(item, sizeof item, "%s%u+%u", text.empty() ? "" : ",", static_cast<unsigned>(run.start),
                      static_cast<unsigned>(run.count));
        text += item;
    }
    return text;
}
