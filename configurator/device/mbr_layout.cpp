/*
 * Flattens the master boot record and the chain of extended boot records into one list, reading
 * through the caller's read_sector. Each sector adds four entries, empty ones too, because the
 * index serves as the partition number.
 */
#include "mbr_layout.h"

#include "disk_units.h"

namespace {

constexpr std::int64_t SECTOR = SECTOR_BYTES;
constexpr int TABLE = 446;

bool is_extended(unsigned char type) { return type == 0x05 || type == 0x0f || type == 0x85; }

std::uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool signed_sector(const unsigned char* s) { return s[510] == 0x55 && s[511] == 0xaa; }

struct Slot {
    unsigned char type;
    std::uint32_t first;  // relative start sector as stored
    std::uint32_t count;
};

Slot slot_at(const unsigned char* sector, int i) {
    const unsigned char* e = sector + TABLE + 16 * i;
    return {e[4], le32(e + 8), le32(e + 12)};
}

}  // namespace

bool read_mbr_layout(const SectorReader& read_sector, std::vector<LayoutEntry>& entries) {
    entries.clear();
    unsigned char sector[SECTOR];
    if (!read_sector(0, sector)) return false;
    if (!signed_sector(sector)) return true;

    std::int64_t extended_base = -1;
    for (int i = 0; i < 4; ++i) {
        const Slot s = slot_at(sector, i);
        LayoutEntry e;
        if (s.type != 0) e = {static_cast<std::int64_t>(s.first) * SECTOR, static_cast<std::int64_t>(s.count) * SECTOR, s.type};
        if (is_extended(s.type) && extended_base < 0) extended_base = s.first;
        entries.push_back(e);
    }

    // Logical drives: each extended boot record holds one drive, relative to
    // itself, and the link to the next record, relative to the extended
    // partition's start.
    std::int64_t record = extended_base;
    // Records are added whole: at 316 entries another four would pass 319, so at most 78 are read,
    // which also ends a chain that loops.
    while (record > 0 && static_cast<int>(entries.size()) + 4 <= MAX_LAYOUT_ENTRIES) {
        // A bad link ends the walk but keeps the entries found so far; only sector 0 can make the
        // call fail.
        if (!read_sector(record, sector) || !signed_sector(sector)) break;
        std::int64_t next = -1;
        for (int i = 0; i < 4; ++i) {
            const Slot s = slot_at(sector, i);
            LayoutEntry e;
            if (is_extended(s.type)) {
                e = {(extended_base + s.first) * SECTOR, static_cast<std::int64_t>(s.count) * SECTOR, s.type};
                // A link of 0 would lead back to the first extended record.
                if (next < 0 && s.first != 0) next = extended_base + s.first;
            } else if (s.type != 0) {
                // With the record at sector 6000 and a stored start of 63, the drive begins at
                // sector 6063, byte 3,104,256.
                e = {(record + s.first) * SECTOR, static_cast<std::int64_t>(s.count) * SECTOR, s.type};
            }
            entries.push_back(e);
        }
        record = next;
    }
    return true;
}
