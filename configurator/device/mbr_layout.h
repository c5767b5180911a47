// The partition layout of an MBR disk listed the way Windows lists it for
// IOCTL_DISK_GET_DRIVE_LAYOUT: the master boot record's four slots, then
// four slots for each extended boot record in chain order, empty slots and
// extended links included. A volume's partition number is its index here,
// so the first logical drive is 4 and the second 8.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct LayoutEntry {
    std::int64_t start = 0;   // bytes from the start of the disk; 0 for an empty slot
    std::int64_t length = 0;  // bytes; 0 for an empty slot
    unsigned char type = 0;
};

// The most entries Windows hands back in the configurator's 10,240-byte
// layout buffer: an extended chain longer than that (or one that loops) is
// cut there.
constexpr int MAX_LAYOUT_ENTRIES = 319;

using SectorReader = std::function<bool(std::int64_t lba, unsigned char* sector)>;

// False when the first sector cannot be read. A disk without the 55AA
// signature has no entries.
bool read_mbr_layout(const SectorReader& read_sector, std::vector<LayoutEntry>& entries);
