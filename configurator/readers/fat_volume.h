// The FAT reader's record of the mounted volume and the places of its
// buffers in the scratch block.
#pragma once

#include <cstdint>

#include "fat_layout.h"
#include "scratch_region.h"

struct fat_volume {
    std::uint32_t fat_start;       // first sector of the FAT in use
    std::uint32_t fat_sectors;     // sectors per FAT
    std::int32_t entry_nibbles;    // 3 (FAT12), 4 (FAT16) or 8 (FAT32)
    std::uint32_t root_start;      // fixed root directory (FAT12/16); on FAT32 the sector after the FATs
    std::int32_t root_bytes;       // size of the fixed root directory; 0 on FAT32
    std::uint32_t data_start;      // first sector of cluster 2
    std::uint32_t total_sectors;
    std::int32_t cluster_limit;    // data clusters + 2: the first invalid cluster number
    std::int32_t end_marker;       // smallest FAT entry that ends a chain
    std::int32_t sectors_per_cluster;
    std::int32_t sector_shift;
    std::int32_t cluster_shift;
    std::int32_t root_cluster;     // FAT32 root directory; -1 on FAT12/16
    std::int64_t cache_origin;     // first half-byte of the FAT held in the cache; -4096 = empty
    std::int32_t first_cluster;    // of the open file or directory; -1 = fixed root area
    std::uint32_t attribute;       // of the open file or directory (fat_layout::attr_*)
    std::int32_t chain_index;      // position within the open file of chain_cluster
    std::int32_t chain_cluster;
    // A chain that comes back to a cluster it passed: a mark left on the
    // chain at steps 1, 2, 4, 8, ... from its start; reaching the mark
    // again means the chain runs in a circle (found within a few times the
    // circle's length, with no memory per cluster).
    std::int32_t loop_mark;
    std::int32_t loop_power;  // steps between the last two marks
    std::int32_t loop_steps;  // steps since the last mark
};

// A long name has at most 255 characters: 20 entries of 13.
constexpr int long_name_entries_max = 20;

namespace fat_scratch {
// UTF-16 units of the long name being collected, NUL-terminated.
constexpr scratch_region long_name{0, 1024};
constexpr scratch_region fat_cache = scratch_after(long_name, 2048);
// The entry that matched a name without case, while the search goes on
// for one that matches exactly.
constexpr scratch_region candidate = scratch_after(fat_cache, fat_layout::entry_bytes);
constexpr scratch_region volume = scratch_after(candidate, sizeof(fat_volume));
// The folder being searched, one cluster (at most 64 KB) at a time, so
// that a lookup reads each of its clusters once, not once per entry.
constexpr std::int32_t folder_block_bytes = 65536;
constexpr scratch_region folder_block = scratch_after(volume, folder_block_bytes);
constexpr scratch_region all[] = {long_name, fat_cache, candidate, volume, folder_block};
static_assert(2 * (long_name_entries_max * fat_layout::long_name_units + 1) <= long_name.size);
}  // namespace fat_scratch
