// The upper half of the NTFS reader, part one: the path walk from the root
// directory through each directory's index to the file's data stream.
#include <algorithm>
#include <cstring>

#include "fs_readers.h"
#include "ntfs_volume.h"
#include "reader_bytes.h"

namespace {

constexpr std::int32_t max_depth = 62;  // a path has at most 63 components
constexpr std::uint32_t last_system_record = 15;

char* name_buffer() {
    return reinterpret_cast<char*>(scratch_bytes(ntfs_scratch::packed) + ntfs_scratch::name_buffer_offset);
}
unsigned char* bitmap_buffer() { return scratch_bytes(ntfs_scratch::packed); }

// Looks through one index node, [position, end), for an entry named
// `component`; returns its record number or -1.
std::int64_t scan_node(const unsigned char* node, std::int32_t position, std::int32_t end, const char* component) {
    for (;;) {
        if (position >= end) return -1;
        const unsigned char* entry = node + position;
        const std::int32_t length = static_cast<std::int32_t>(le16(entry + 8));
        if (length <= 80 || position + length >= end || (le16(entry + 12) & 2)) return -1;
        const std::uint32_t record = le32(entry);
        const std::int32_t name_length = entry[80];
        if (record > last_system_record && 82 + 2 * name_length <= length) {
            char* name = name_buffer();
            for (std::int32_t i = 0; i < name_length; ++i) {
                const std::uint32_t unit = le16(entry + 82 + 2 * i);
                name[i] = unit == 0x20 || unit > 0xff ? '_' : static_cast<char>(unit);
            }
            name[name_length] = 0;
            if (casefold_compare(component, name) == 0) return record;
        }
        position += length;
    }
}

struct index_blocks {
    std::int32_t block_bytes;  // B, from the index root
    std::int32_t alloc_size;   // A, data size of the index allocation
    std::int32_t bitmap_bits;  // bits of the bitmap actually read
    std::int32_t next;         // next in-use block, -1 = none
};

std::int32_t next_block_in_use(const index_blocks& blocks, std::int32_t after) {
    const unsigned char* bitmap = bitmap_buffer();
    for (std::int32_t b = after + 1; b < blocks.bitmap_bits; ++b) {
        if (static_cast<std::int64_t>(b) * blocks.block_bytes >= blocks.alloc_size) return -1;
        if (bitmap[b >> 3] & (1 << (b & 7))) return b;
    }
    return -1;
}

// Searches the directory in cur_file for `component`. Returns its record
// number, or -1 with fs_error set when the directory is damaged (16) or is
// no directory (2), and left for the caller to set (15) when it is not there.
std::int64_t search_directory(const char* component) {
    ntfs_file& dir = cur_file();
    if (!find_attribute(dir, 0x90, "$i30", 4)) {
        fs_error = FS_ERR_BAD_TYPE;
        return -1;
    }
    char* root_head = name_buffer();
    if (read_attribute_data(&dir, 0, reinterpret_cast<unsigned char*>(root_head), 16, nullptr) < 16) {
        fs_error = FS_ERR_CORRUPT;
        return -1;
    }
    index_blocks blocks{static_cast<std::int32_t>(le32(reinterpret_cast<unsigned char*>(root_head) + 8)), 0, 0, -1};
    if (blocks.block_bytes > index_size_max || dir.attr_size > index_size_max) {
        fs_error = FS_ERR_CORRUPT;
        return -1;
    }
    unsigned char* node = scratch_bytes(ntfs_scratch::general);
    const std::int32_t root_size = read_attribute_data(&dir, 0, node, dir.attr_size, nullptr);

    if (find_attribute(dir, 0xb0, "$i30", 4)) {
        if (dir.attr_size > index_bitmap_max) {
            fs_error = FS_ERR_CORRUPT;
            return -1;
        }
        blocks.bitmap_bits = 8 * read_attribute_data(&dir, 0, bitmap_buffer(), dir.attr_size, nullptr);
        if (!find_attribute(dir, 0xa0, "$i30", 4)) {
            fs_error = FS_ERR_CORRUPT;
            return -1;
        }
        blocks.alloc_size = dir.attr_size;
        blocks.next = next_block_in_use(blocks, -1);
    }

    std::int32_t position = 32;
    std::int32_t end = root_size;
    for (;;) {
        const std::int64_t record = scan_node(node, position, end, component);
        if (record >= 0) return record;
        if (blocks.next < 0) return -1;
        const std::int64_t offset = static_cast<std::int64_t>(blocks.next) * blocks.block_bytes;
        if (offset < 0 ||
            read_attribute_data(&dir, static_cast<std::int32_t>(offset), node, blocks.block_bytes, nullptr) <= 0)
            return -1;
        if (!fixup_record(node, "INDX", blocks.block_bytes)) {
            fs_error = FS_ERR_CORRUPT;
            return -1;
        }
        // The node header says how many of the block's bytes hold entries;
        // entries of a nearly full block reach close to its end.
        position = 24 + static_cast<std::int32_t>(le16(node + 24));
        end = static_cast<std::int32_t>(std::min<std::uint32_t>(24 + le32(node + 28), blocks.block_bytes));
        blocks.next = next_block_in_use(blocks, blocks.next);
    }
}

}  // namespace

int casefold_compare(const char* a, const char* b) {
    for (std::size_t i = 0;; ++i) {
        const unsigned char x = lower_ascii(static_cast<unsigned char>(a[i]));
        const unsigned char y = lower_ascii(static_cast<unsigned char>(b[i]));
        if (x != y) return a[i] == 0 ? -1 : 1;
        if (x == 0) return 0;
    }
}

int ntfs_open(char* path) {
    ntfs_file& file = cur_file();
    ntfs_state& state = ntfs_st();
    for (int depth = 0;; ++depth) {
        if (!read_mft_record(state.dir_stack[depth], file.record, false)) {
            fs_error = FS_ERR_CORRUPT;
            return 0;
        }
        if (is_path_end(*path) || *path == ':') {
            const bool named = *path == ':';
            if (named) ++path;
            std::int32_t length = 0;
            while (!is_path_end(path[length])) ++length;
            if (!find_attribute(file, 0x80, path, length)) {
                fs_error = named ? FS_ERR_NOT_FOUND : FS_ERR_BAD_TYPE;
                return 0;
            }
            file_size = file.attr_size;
            return 1;
        }
        if (depth > max_depth) {
            fs_error = FS_ERR_CORRUPT;
            return 0;
        }
        while (*path == '/') ++path;
        char* end = path;
        while (!is_path_end(*end) && *end != '/' && *end != ':') ++end;
        const char separator = *end;
        *end = 0;
        const std::int64_t record = search_directory(path);
        *end = separator;
        if (record < 0) {
            if (fs_error == 0) fs_error = FS_ERR_NOT_FOUND;
            return 0;
        }
        state.dir_stack[depth + 1] = static_cast<std::int32_t>(static_cast<std::uint32_t>(record));
        path = end;
    }
}
