// The FAT reader: recognises a FAT12, FAT16 or FAT32 volume, finds a file by
// its path (long names and 8.3 names, compared as FAT compares them) and
// reads it cluster by cluster, reporting each read of file data to the
// session's read hook.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "disk_units.h"
#include "fat_layout.h"
#include "fat_volume.h"
#include "fs_readers.h"
#include "name_match.h"
#include "path_walk.h"
#include "reader_access.h"
#include "reader_bytes.h"

using namespace fat_layout;

namespace {

fat_volume& volume(reader_session& s) { return scratch_object<fat_volume>(s, fat_scratch::volume); }

constexpr std::int64_t cache_empty = -4096;
constexpr std::int32_t cache_nibbles = 4096;  // four sectors of the table
constexpr std::int32_t chain_restart = int32_max;
constexpr std::int64_t sector_max = SECTOR_MAX;
// A directory holds at most 65,536 entries; reading on past that means its
// cluster chain runs in a circle.
constexpr std::int32_t max_dir_entries = 65536;

int lowest_set_bit(std::uint32_t value) {
    if (value == 0) return 0;
    int bit = 0;
    while ((value & 1) == 0) {
        value >>= 1;
        ++bit;
    }
    return bit;
}

bool is_power_of_two(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Cluster numbers too large for the reader's numbers are invalid (1).
std::int32_t cluster_number(std::uint32_t value) {
    return value > static_cast<std::uint32_t>(int32_max) ? 1 : static_cast<std::int32_t>(value);
}

// Marks the session failed with error 16 and a reason.
void damaged(reader_session& s, const char* what) {
    s.fs_error = FS_ERR_CORRUPT;
    set_reason(s, "the FAT file system is damaged: %s", what);
}

// The same with a cause that names clusters (printf-style).
template <typename... Numbers>
void fat_volume_chain_error(reader_session& s, const char* format, Numbers... numbers) {
    char what[160];
    std::snprintf(what, sizeof what, format, numbers...);
    damaged(s, what);
}

enum class chain_step { next, end, stopped };

// Moves chain_cluster one step along the chain. `stopped` means the read must
// end with 0: the FAT could not be read or the chain is broken (error 16).
chain_step follow_chain(reader_session& s) {
    fat_volume& v = volume(s);
    const std::int64_t nibble = static_cast<std::int64_t>(v.chain_cluster) * v.entry_nibbles;
    std::int64_t r = nibble - v.cache_origin;
    if (r < 0 || r + v.entry_nibbles > cache_nibbles) {
        v.cache_origin = nibble / 1024 * 1024;
        r = nibble - v.cache_origin;
        const std::int64_t sector = static_cast<std::int64_t>(v.fat_start) + v.cache_origin / 1024;
        if (sector > sector_max ||
            !dev_read(s, static_cast<std::uint32_t>(sector), 0, cache_nibbles / 2, scratch_bytes(s, fat_scratch::fat_cache))) {
            v.cache_origin = cache_empty;  // what the failed read left there is not the FAT
            s.fs_error = FS_ERR_CORRUPT;
            set_reason(s, "sector %lld of the volume (its FAT) can't be read", static_cast<long long>(sector));
            return chain_step::stopped;
        }
    }
    const unsigned char* entry = scratch_bytes(s, fat_scratch::fat_cache) + r / 2;
    std::uint32_t value;
    if (v.entry_nibbles == fat12_nibbles) {
        value = le16(entry);
        if (r & 1) value >>= 4;
        value &= fat12_mask;
    } else if (v.entry_nibbles == fat16_nibbles) {
        value = le16(entry);
    } else {
        value = le32(entry) & fat32_mask;
    }
    if (value >= static_cast<std::uint32_t>(v.end_marker)) return chain_step::end;
    // A chain cannot hold more clusters than the volume has: a longer one
    // runs in a circle.
    if (v.chain_index + 2 > v.cluster_limit - 2) {
        damaged(s, "a cluster chain runs in a circle");
        return chain_step::stopped;
    }
    if (value < 2) {
        damaged(s, "a cluster chain holds a free or reserved cluster");
        return chain_step::stopped;
    }
    if (value >= static_cast<std::uint32_t>(v.cluster_limit)) {
        fat_volume_chain_error(s, "a cluster chain points past the volume's last cluster (to cluster %lu of %ld)",
                               static_cast<unsigned long>(value), static_cast<long>(v.cluster_limit - 1));
        return chain_step::stopped;
    }
    if (static_cast<std::int32_t>(value) == v.loop_mark) {
        fat_volume_chain_error(s, "a cluster chain comes back to cluster %lu, which it already passed",
                               static_cast<unsigned long>(value));
        return chain_step::stopped;
    }
    if (++v.loop_steps == v.loop_power) {
        v.loop_mark = static_cast<std::int32_t>(value);
        v.loop_power = v.loop_power < (1 << 30) ? v.loop_power * 2 : v.loop_power;
        v.loop_steps = 0;
    }
    v.chain_cluster = static_cast<std::int32_t>(value);
    ++v.chain_index;
    return chain_step::next;
}

// Back to the open file's first cluster, with a fresh mark for circles.
void restart_chain(fat_volume& v) {
    v.chain_index = 0;
    v.chain_cluster = v.first_cluster;
    v.loop_mark = v.first_cluster;
    v.loop_power = 1;
    v.loop_steps = 0;
}

// The file's chain holds a cluster past the last its size needs: followed
// to its end, a chain that runs in a circle says so (each step checks for
// it, and a circle is found within a few rounds); one that ends is merely
// too long (its clusters past the size belong to no one, or to another file
// too). Sets the error; always false.
bool chain_too_long(reader_session& s) {
    fat_volume& v = volume(s);
    for (;;) {
        const chain_step step = follow_chain(s);
        if (step == chain_step::stopped) return false;
        if (step == chain_step::end) break;
    }
    fat_volume_chain_error(s, "a file's cluster chain goes on past the %ld clusters its size of %lld bytes needs",
                           static_cast<long>(((s.file_size - 1) >> v.cluster_shift) + 1),
                           static_cast<long long>(s.file_size));
    return false;
}

// Index of the last cluster a file's size needs, or -1 for a folder (no
// size) or an empty file.
std::int64_t last_needed_cluster(const reader_session& s, const fat_volume& v) {
    if (s.file_size <= 0 || s.file_size >= int32_max) return -1;
    return (s.file_size - 1) >> v.cluster_shift;
}

// After a read that stopped at a file's last needed cluster: the chain
// must end there. False after setting the error.
bool chain_ends_with_the_file(reader_session& s) {
    fat_volume& v = volume(s);
    if (s.file_pos < s.file_size || v.chain_index != last_needed_cluster(s, v)) return true;
    switch (follow_chain(s)) {
        case chain_step::end: return true;
        case chain_step::stopped: return false;
        case chain_step::next: break;
    }
    return chain_too_long(s);
}

int read_fixed_root(reader_session& s, char* buffer, int length) {
    const fat_volume& v = volume(s);
    if (s.file_pos < 0) return 0;
    const std::int64_t n = std::min<std::int64_t>(length, static_cast<std::int64_t>(v.root_bytes) - s.file_pos);
    if (n <= 0) return 0;
    if (!dev_read(s, v.root_start, s.file_pos, static_cast<std::int32_t>(n), buffer)) {
        s.fs_error = FS_ERR_CORRUPT;
        set_reason(s, "sector %lu of the volume (its root folder) can't be read", static_cast<unsigned long>(v.root_start));
        return 0;
    }
    s.file_pos += static_cast<std::int32_t>(n);
    return static_cast<int>(n);
}

std::uint8_t short_name_checksum(const unsigned char* name) {
    std::uint8_t sum = 0;
    for (int i = 0; i < entry_name_bytes; ++i) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + name[i]);
    return sum;
}

// Long-name state while a directory is read: the sequence number expected
// next (-2: none) and the checksum its entries carry (-1: none).
struct long_name_state {
    int expected = -2;
    int checksum = -1;
};

std::uint16_t* long_name(reader_session& s) {
    return reinterpret_cast<std::uint16_t*>(scratch_bytes(s, fat_scratch::long_name));
}

void take_long_name_entry(reader_session& s, const unsigned char* entry, long_name_state& state) {
    int sequence = entry[ldir_ord];
    if (sequence & last_long_entry) {
        sequence &= long_sequence_number;
        if (sequence > long_name_entries_max) {  // longer than any name: no name
            state = long_name_state{};
            return;
        }
        state.expected = sequence;
        long_name(s)[state.expected * long_name_units] = 0;
        state.checksum = entry[ldir_chksum];
    }
    if (sequence == state.expected && state.expected > 0 && entry[ldir_chksum] == state.checksum) {
        --state.expected;
        for (int i = 0; i < long_name_units; ++i)
            long_name(s)[state.expected * long_name_units + i] =
                static_cast<std::uint16_t>(le16(entry + long_name_unit_offsets[i]));
    } else {
        state.checksum = -1;
    }
}

// How well the short entry, with the long name collected before it, matches.
name_match entry_match(reader_session& s, const unsigned char* entry, const path_name& name, long_name_state& names) {
    name_match best = name_match::none;
    if (names.checksum != -1 && names.expected == 0 && short_name_checksum(entry) == names.checksum) {
        const std::uint16_t* units = long_name(s);
        int length = 0;
        while (length < long_name_entries_max * long_name_units && units[length] != 0) ++length;
        best = match_fat_long_name(name, units, length);
    }
    // A long name belongs to the one short entry that follows it.
    names = long_name_state{};
    return std::max(best, match_fat_short_name(name, entry));
}

using search = component_search;

// Looks through the open directory for `name`. An exact match is taken at
// once; a match without case only when no other entry matches so.
search search_directory(reader_session& s, const path_name& name, unsigned char* found) {
    unsigned char* candidate = scratch_bytes(s, fat_scratch::candidate);
    unsigned char* block = scratch_bytes(s, fat_scratch::folder_block);
    const fat_volume& v = volume(s);
    // A whole cluster per read (the fixed root: as much of it as fits).
    const std::int32_t chunk =
        v.first_cluster < 0 ? fat_scratch::folder_block_bytes : std::min(1 << v.cluster_shift, fat_scratch::folder_block_bytes);
    std::int32_t held = 0, at = 0;
    long_name_state names;
    int folded = 0;
    for (std::int32_t entries = 0;; ++entries, at += entry_bytes) {
        if (entries == max_dir_entries) {
            damaged(s, "a folder's cluster chain runs in a circle");
            return search::failed;
        }
        if (at + entry_bytes > held) {
            held = fat_read(s, reinterpret_cast<char*>(block), chunk);
            at = 0;
        }
        const unsigned char* entry = block + at;
        if (at + entry_bytes > held || entry[dir_name] == entry_free_end) break;
        if (entry[dir_attr] == attr_long_name) {
            take_long_name_entry(s, entry, names);
            continue;
        }
        if (entry[dir_name] == entry_deleted || (entry[dir_attr] & (attr_volume_id | attr_reserved))) {
            names = long_name_state{};
            continue;
        }
        const name_match match = entry_match(s, entry, name, names);
        if (match == name_match::exact) {
            std::memcpy(found, entry, entry_bytes);
            return search::found;
        }
        if (match == name_match::folded && folded++ == 0) std::memcpy(candidate, entry, entry_bytes);
    }
    if (s.fs_error != 0) return search::failed;
    if (folded > 1) return search::ambiguous;
    if (folded == 0) return search::not_found;
    std::memcpy(found, candidate, entry_bytes);
    return search::found;
}

}  // namespace

bool fat_mount(reader_session& s) {
    unsigned char* boot = scratch_bytes(s, fat_scratch::long_name);
    if (!dev_read(s, 0, 0, bpb_bytes_read, boot)) return false;
    const std::uint32_t sector_bytes = le16(boot + bpb_byts_per_sec);
    const std::uint32_t sectors_per_cluster = boot[bpb_sec_per_clus];
    const std::uint32_t reserved = le16(boot + bpb_rsvd_sec_cnt);
    const std::uint32_t fat_count = boot[bpb_num_fats];
    const std::uint32_t root_entries = le16(boot + bpb_root_ent_cnt);
    const std::uint32_t total16 = le16(boot + bpb_tot_sec16);
    const std::uint32_t fat16 = le16(boot + bpb_fat_sz16);
    const std::uint32_t total32 = le32(boot + bpb_tot_sec32);
    const std::uint32_t fat32 = le32(boot + bpb_fat_sz32);
    const std::uint32_t flags = le16(boot + bpb_ext_flags);
    const std::uint32_t root_cluster = le32(boot + bpb_root_clus);
    if (sectors_per_cluster == 0) return false;

    fat_volume& v = volume(s);
    v.sector_shift = lowest_set_bit(sector_bytes);
    v.cluster_shift = v.sector_shift + lowest_set_bit(sectors_per_cluster);
    v.sectors_per_cluster = static_cast<std::int32_t>(sectors_per_cluster);
    const std::int64_t total = total16 != 0 ? total16 : total32;
    const std::int64_t fat_sectors = fat16 != 0 ? fat16 : fat32;
    std::int64_t fat_start = reserved;
    const std::int64_t root_start = fat_start + fat_count * fat_sectors;
    const std::int64_t root_bytes = entry_bytes * static_cast<std::int64_t>(root_entries);
    const std::int64_t data_start = root_start + ((root_bytes - 1) >> v.sector_shift) + 1;
    const std::int64_t cluster_limit = 2 + (total - data_start) / sectors_per_cluster;
    // Every sector number must fit 32 unsigned bits.
    if (data_start > sector_max) return false;

    if (fat16 == 0) {
        if (root_entries != 0) return false;
        if (flags & ext_flag_no_mirroring) {
            const std::uint32_t active = flags & ext_flag_active_fat;
            if (active >= fat_count) return false;
            fat_start += active * fat_sectors;
        }
        v.entry_nibbles = fat32_nibbles;
        v.root_cluster = cluster_number(root_cluster);
        v.end_marker = fat32_end;
    } else {
        if (root_bytes == 0) return false;
        v.root_cluster = -1;
        if (cluster_limit - 2 >= fat16_min_clusters) {
            v.entry_nibbles = fat16_nibbles;
            v.end_marker = fat16_end;
        } else {
            v.entry_nibbles = fat12_nibbles;
            v.end_marker = fat12_end;
        }
    }
    if (sector_bytes != SECTOR_BYTES || !is_power_of_two(sectors_per_cluster) || cluster_limit <= 2) return false;
    if (v.entry_nibbles * cluster_limit > int32_max) return false;  // larger than any FAT
    if (v.entry_nibbles * cluster_limit / 1024 > fat_sectors) return false;

    v.fat_start = static_cast<std::uint32_t>(fat_start);
    v.fat_sectors = static_cast<std::uint32_t>(fat_sectors);
    v.root_start = static_cast<std::uint32_t>(root_start);
    v.root_bytes = static_cast<std::int32_t>(root_bytes);
    v.data_start = static_cast<std::uint32_t>(data_start);
    v.total_sectors = static_cast<std::uint32_t>(total);
    v.cluster_limit = static_cast<std::int32_t>(cluster_limit);
    v.cache_origin = cache_empty;
    return true;
}

int fat_read(reader_session& s, char* buffer, int length) {
    fat_volume& v = volume(s);
    if (v.first_cluster < 0) return read_fixed_root(s, buffer, length);
    if (length <= 0 || s.file_pos < 0) return 0;
    // A first cluster of 0 is an empty file; 1 or one past the volume is damage.
    if (v.first_cluster < 2 || v.first_cluster >= v.cluster_limit) {
        if (v.first_cluster != 0) damaged(s, "a file or folder starts outside the volume's clusters");
        return 0;
    }
    if (length > int32_max - s.file_pos) length = int32_max - s.file_pos;

    const std::int32_t cluster_bytes = 1 << v.cluster_shift;
    std::int32_t c = s.file_pos >> v.cluster_shift;
    std::int32_t offset = s.file_pos & (cluster_bytes - 1);
    if (c < v.chain_index) restart_chain(v);
    int delivered = 0;
    while (length > 0) {
        while (v.chain_index < c) {
            const chain_step step = follow_chain(s);
            if (step == chain_step::end) return delivered;
            if (step == chain_step::stopped) return 0;
            if (last_needed_cluster(s, v) >= 0 && v.chain_index > last_needed_cluster(s, v))
                return chain_too_long(s);
        }
        const std::int32_t n = std::min(cluster_bytes - offset, length);
        const std::int64_t sector =
            v.data_start + (static_cast<std::int64_t>(v.chain_cluster - 2) << (v.cluster_shift - v.sector_shift));
        // The hook sees the sectors whether or not the read succeeds; a
        // failed read still fails the read.
        s.read_hook_armed = s.read_hook;
        const int read = sector <= sector_max && dev_read(s, static_cast<std::uint32_t>(sector), offset, n, buffer);
        s.read_hook_armed = nullptr;
        if (!read && s.fs_error == 0) {
            s.fs_error = FS_ERR_CORRUPT;
            set_reason(s, "sector %lld of the volume can't be read", static_cast<long long>(sector));
        }
        buffer += n;
        s.file_pos += n;
        delivered += n;
        length -= n;
        ++c;
        offset = 0;
    }
    if (s.fs_error == 0 && !chain_ends_with_the_file(s)) return 0;
    return s.fs_error == 0 ? delivered : 0;
}

namespace {

// The walk's FAT side (path_walk.h): the current entry is the volume's open
// file or folder, `attribute` its attribute byte.
bool fat_enter(reader_session& s, int depth) {
    if (depth == 0) {
        fat_volume& v = volume(s);
        v.first_cluster = v.root_cluster;
        v.attribute = attr_directory;
        s.file_pos = 0;
        v.chain_index = chain_restart;
    }
    return true;
}

bool fat_is_folder(reader_session& s) { return (volume(s).attribute & attr_directory) != 0; }

bool fat_open_file(reader_session& s, const char* start, char* rest) {
    if (!fat_is_folder(s)) return true;
    s.fs_error = FS_ERR_BAD_TYPE;
    const path_part folder = part_before(start, rest);
    set_reason(s, "\"%.*s\" is a folder, not a file", folder.length, folder.text);
    return false;
}

component_search fat_find(reader_session& s, int, const path_name& name, char* end) {
    fat_volume& v = volume(s);
    s.file_size = int32_max;  // a folder is read to its chain's end
    unsigned char found[entry_bytes];
    const char separator = *end;
    *end = 0;
    const search result = search_directory(s, name, found);
    *end = separator;
    if (result != search::found) return result;
    v.attribute = found[dir_attr];
    s.file_size = s.valid_size = le32(found + dir_file_size);
    s.file_pos = 0;
    v.first_cluster = cluster_number((le16(found + dir_fst_clus_hi) << 16) | le16(found + dir_fst_clus_lo));
    v.chain_index = chain_restart;
    return component_search::found;
}

constexpr path_lookup fat_lookup{"entries", true, 0, true, -1, fat_enter, fat_open_file, fat_is_folder, fat_find, nullptr};

}  // namespace

bool fat_open(reader_session& s, char* path) { return walk_path(s, path, fat_lookup); }
