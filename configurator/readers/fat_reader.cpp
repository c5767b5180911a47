// The FAT reader: recognises a FAT12, FAT16 or FAT32 volume, finds a file by
// its path (short or long names) and reads it cluster by cluster, reporting
// each read of file data to the read hook.
#include <algorithm>
#include <cstring>

#include "fat_volume.h"
#include "fs_readers.h"
#include "reader_access.h"
#include "reader_bytes.h"

namespace {

fat_volume& volume() { return scratch_object<fat_volume>(fat_scratch::volume); }

constexpr std::int32_t cache_empty = -4096;
constexpr std::int32_t cache_nibbles = 4096;  // four sectors of the table
constexpr std::int32_t chain_restart = int32_max;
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

enum class chain_step { next, end, stopped };

// Moves chain_cluster one step along the chain. `stopped` means the read must
// end with 0: the FAT could not be read, or the chain is broken (error 16).
chain_step follow_chain() {
    fat_volume& v = volume();
    const std::int64_t nibble = static_cast<std::int64_t>(v.chain_cluster) * v.entry_nibbles;
    std::int64_t r = nibble - v.cache_origin;
    if (r < 0 || r + v.entry_nibbles > cache_nibbles) {
        v.cache_origin = static_cast<std::int32_t>(nibble / 1024 * 1024);
        r = nibble - v.cache_origin;
        const std::int64_t sector = static_cast<std::int64_t>(v.fat_start) + v.cache_origin / 1024;
        if (sector > int32_max ||
            !dev_read(static_cast<std::int32_t>(sector), 0, cache_nibbles / 2, scratch_bytes(fat_scratch::fat_cache))) {
            v.cache_origin = cache_empty;  // what the failed read left there is not the FAT
            return chain_step::stopped;
        }
    }
    const unsigned char* entry = scratch_bytes(fat_scratch::fat_cache) + r / 2;
    std::uint32_t value;
    if (v.entry_nibbles == 3) {
        value = le16(entry);
        if (r & 1) value >>= 4;
        value &= 0xfff;
    } else if (v.entry_nibbles == 4) {
        value = le16(entry);
    } else {
        value = le32(entry) & 0x0fffffff;
    }
    if (value >= static_cast<std::uint32_t>(v.end_marker)) return chain_step::end;
    // A chain cannot hold more clusters than the volume has: a longer one
    // runs in a circle.
    const bool too_long = v.chain_index + 2 > v.cluster_limit - 2;
    if (value < 2 || value >= static_cast<std::uint32_t>(v.cluster_limit) || too_long) {
        fs_error = FS_ERR_CORRUPT;
        return chain_step::stopped;
    }
    v.chain_cluster = static_cast<std::int32_t>(value);
    ++v.chain_index;
    return chain_step::next;
}

int read_fixed_root(char* buffer, int length) {
    const fat_volume& v = volume();
    if (file_pos < 0) return 0;
    const std::int64_t n = std::min<std::int64_t>(length, static_cast<std::int64_t>(v.root_bytes) - file_pos);
    if (n <= 0) return 0;
    if (!dev_read(v.root_start, file_pos, static_cast<std::int32_t>(n), buffer)) return 0;
    file_pos += static_cast<std::int32_t>(n);
    return static_cast<int>(n);
}

std::uint8_t short_name_checksum(const unsigned char* name) {
    std::uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + name[i]);
    return sum;
}

// The entry's 8.3 name as the caller writes it: lower case, blanks dropped,
// no dot without an extension.
void short_name_of(const unsigned char* entry, char* name) {
    int k = 0;
    for (int i = 0; i < 8 && !is_path_end(static_cast<char>(entry[i])); ++i) name[k++] = static_cast<char>(lower_ascii(entry[i]));
    const int dot = k;
    name[k++] = '.';
    for (int i = 8; i < 11 && !is_path_end(static_cast<char>(entry[i])); ++i) name[k++] = static_cast<char>(lower_ascii(entry[i]));
    if (k == dot + 1) k = dot;
    name[k] = 0;
}

// Long-name state while a directory is read: the sequence number expected
// next (-2: none) and the checksum its entries carry (-1: none).
struct long_name_state {
    int expected = -2;
    int checksum = -1;
};

constexpr int long_name_chars[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

void take_long_name_entry(const unsigned char* entry, long_name_state& state) {
    char* long_name = reinterpret_cast<char*>(scratch_bytes(fat_scratch::long_name));
    int sequence = entry[0];
    if (sequence & 0x40) {
        sequence &= 0x3f;
        state.expected = sequence;
        long_name[state.expected * 13] = 0;
        state.checksum = entry[13];
    }
    if (sequence == state.expected && state.expected != 0 && entry[13] == state.checksum) {
        --state.expected;
        for (int i = 0; i < 13; ++i) long_name[state.expected * 13 + i] = static_cast<char>(entry[long_name_chars[i]]);
    } else {
        state.checksum = -1;
    }
}

bool entry_matches(const unsigned char* entry, const char* component, long_name_state& state) {
    if (state.checksum != -1 && state.expected == 0) {
        state.expected = -2;
        const char* long_name = reinterpret_cast<const char*>(scratch_bytes(fat_scratch::long_name));
        if (short_name_checksum(entry) == state.checksum && std::strcmp(component, long_name) == 0) return true;
    }
    char short_name[13];
    short_name_of(entry, short_name);
    return std::strcmp(component, short_name) == 0;
}

}  // namespace

int fat_mount() {
    unsigned char* boot = scratch_bytes(fat_scratch::long_name);
    if (!dev_read(0, 0, 64, boot)) return 0;
    const std::uint32_t sector_bytes = le16(boot + 11);
    const std::uint32_t sectors_per_cluster = boot[13];
    const std::uint32_t reserved = le16(boot + 14);
    const std::uint32_t fat_count = boot[16];
    const std::uint32_t root_entries = le16(boot + 17);
    const std::uint32_t total16 = le16(boot + 19);
    const std::uint32_t fat16 = le16(boot + 22);
    const std::uint32_t total32 = le32(boot + 32);
    const std::uint32_t fat32 = le32(boot + 36);
    const std::uint32_t flags = le16(boot + 40);
    const std::uint32_t root_cluster = le32(boot + 44);
    if (sectors_per_cluster == 0) return 0;

    fat_volume& v = volume();
    v.sector_shift = lowest_set_bit(sector_bytes);
    v.cluster_shift = v.sector_shift + lowest_set_bit(sectors_per_cluster);
    v.sectors_per_cluster = static_cast<std::int32_t>(sectors_per_cluster);
    const std::int64_t total = total16 != 0 ? total16 : total32;
    const std::int64_t fat_sectors = fat16 != 0 ? fat16 : fat32;
    std::int64_t fat_start = reserved;
    const std::int64_t root_start = fat_start + fat_count * fat_sectors;
    const std::int64_t root_bytes = 32 * static_cast<std::int64_t>(root_entries);
    const std::int64_t data_start = root_start + ((root_bytes - 1) >> v.sector_shift) + 1;
    const std::int64_t cluster_limit = 2 + (total - data_start) / sectors_per_cluster;
    // Every sector number must fit the reader's 32-bit numbers.
    if (total > int32_max || data_start > int32_max || fat_sectors > int32_max) return 0;

    if (fat16 == 0) {
        if (root_entries != 0) return 0;
        if (flags & 0x80) {  // mirroring off: only the active copy is current
            const std::uint32_t active = flags & 15;
            if (active >= fat_count) return 0;
            fat_start += active * fat_sectors;
        }
        v.entry_nibbles = 8;
        v.root_cluster = cluster_number(root_cluster);
        v.end_marker = 0x0ffffff8;
    } else {
        if (root_bytes == 0) return 0;
        v.root_cluster = -1;
        // Fewer than 4,085 data clusters make FAT12, as on Windows and in
        // every tool that formats or checks FAT volumes.
        if (cluster_limit > 4086) {
            v.entry_nibbles = 4;
            v.end_marker = 0xfff8;
        } else {
            v.entry_nibbles = 3;
            v.end_marker = 0xff8;
        }
    }
    if (sector_bytes != 512 || !is_power_of_two(sectors_per_cluster) || cluster_limit <= 2) return 0;
    if (v.entry_nibbles * cluster_limit > int32_max) return 0;  // larger than any FAT
    if (v.entry_nibbles * cluster_limit / 1024 > fat_sectors) return 0;

    v.fat_start = static_cast<std::int32_t>(fat_start);
    v.fat_sectors = static_cast<std::int32_t>(fat_sectors);
    v.root_start = static_cast<std::int32_t>(root_start);
    v.root_bytes = static_cast<std::int32_t>(root_bytes);
    v.data_start = static_cast<std::int32_t>(data_start);
    v.total_sectors = static_cast<std::int32_t>(total);
    v.cluster_limit = static_cast<std::int32_t>(cluster_limit);
    v.cache_origin = cache_empty;
    return 1;
}

int fat_read(char* buffer, int length) {
    fat_volume& v = volume();
    if (v.first_cluster < 0) return read_fixed_root(buffer, length);
    if (length <= 0 || file_pos < 0) return 0;
    // A first cluster of 0 is an empty file; 1 or one past the volume is damage.
    if (v.first_cluster < 2 || v.first_cluster >= v.cluster_limit) {
        if (v.first_cluster != 0) fs_error = FS_ERR_CORRUPT;
        return 0;
    }
    if (length > int32_max - file_pos) length = int32_max - file_pos;

    const std::int32_t cluster_bytes = 1 << v.cluster_shift;
    std::int32_t c = file_pos >> v.cluster_shift;
    std::int32_t offset = file_pos & (cluster_bytes - 1);
    if (c < v.chain_index) {
        v.chain_index = 0;
        v.chain_cluster = v.first_cluster;
    }
    int delivered = 0;
    while (length > 0) {
        while (v.chain_index < c) {
            const chain_step step = follow_chain();
            if (step == chain_step::end) return delivered;
            if (step == chain_step::stopped) return 0;
        }
        const std::int32_t n = std::min(cluster_bytes - offset, length);
        const std::int32_t sector = v.data_start + ((v.chain_cluster - 2) << (v.cluster_shift - v.sector_shift));
        // The hook sees the sectors whether or not the read succeeds.
        read_hook_armed = read_hook;
        dev_read(sector, offset, n, buffer);
        read_hook_armed = nullptr;
        buffer += n;
        file_pos += n;
        delivered += n;
        length -= n;
        ++c;
        offset = 0;
    }
    return fs_error == 0 ? delivered : 0;
}

int fat_open(char* path) {
    fat_volume& v = volume();
    v.first_cluster = v.root_cluster;
    file_pos = 0;
    v.chain_index = chain_restart;
    unsigned attribute = 0x10;
    long_name_state names;
    unsigned char* entry = scratch_bytes(fat_scratch::dir_entry);

    for (;;) {
        if (is_path_end(*path)) {
            if (!(attribute & 0x10)) return 1;
            fs_error = FS_ERR_BAD_TYPE;
            return 0;
        }
        while (*path == '/') ++path;
        if (!(attribute & 0x10)) {
            fs_error = FS_ERR_BAD_TYPE;
            return 0;
        }
        file_size = int32_max;
        char* end = path;
        while (!is_path_end(*end) && *end != '/') ++end;
        const char separator = *end;
        *end = 0;

        for (std::int32_t entries = 0;; ++entries) {
            if (entries == max_dir_entries) {
                fs_error = FS_ERR_CORRUPT;
                *end = separator;
                return 0;
            }
            if (fat_read(reinterpret_cast<char*>(entry), 32) < 32 || entry[0] == 0) {
                if (fs_error == 0) fs_error = FS_ERR_NOT_FOUND;
                *end = separator;
                return 0;
            }
            if (entry[11] == 0x0f) {
                take_long_name_entry(entry, names);
                continue;
            }
            if (entry[0] == 0xe5 || (entry[11] & 0xc8)) continue;
            if (entry_matches(entry, path, names)) break;
        }

        *end = separator;
        path = end;
        attribute = entry[11];
        file_size = static_cast<std::int32_t>(le32(entry + 28));
        file_pos = 0;
        v.first_cluster = cluster_number((le16(entry + 20) << 16) | le16(entry + 26));
        v.chain_index = chain_restart;
    }
}
