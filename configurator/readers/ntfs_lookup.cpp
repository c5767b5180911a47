// The upper half of the NTFS reader, part one: the path walk from the root
// directory through each directory's index to the file's data stream.
//
// A part of the path finds the entry that carries it unit for unit; failing
// that, the entries that carry it through the volume's upper-case table, as
// long as they all belong to one file (its long name, its 8.3 name, its hard
// links). POSIX names (ntfs-3g, Services for Unix) may differ only in case:
// then each is found by its exact name, and a spelling that fits several is
// an error, never one of them.
#include <algorithm>
#include <bitset>
#include <cstring>

#include "fs_readers.h"
#include "name_match.h"
#include "ntfs_volume.h"
#include "path_walk.h"
#include "reader_bytes.h"

using namespace ntfs_layout;

namespace {

constexpr std::int32_t max_depth = 62;  // a path has at most 63 components
constexpr std::uint32_t last_system_record = 15;

unsigned char* root_head_buffer(reader_session& s) {
    return scratch_bytes(s, ntfs_scratch::packed) + ntfs_scratch::root_head_offset;
}
unsigned char* bitmap_buffer(reader_session& s) { return scratch_bytes(s, ntfs_scratch::packed); }

void damaged(reader_session& s, const char* what) {
    s.fs_error = FS_ERR_CORRUPT;
    set_reason(s, "the NTFS file system is damaged: %s", what);
}

// What a directory search has met so far. A file's long and 8.3 names, and
// its hard links, are entries of one record: only entries of two different
// records can make a name ambiguous.
struct lookup {
    std::int64_t exact = -1;      // record of an entry named exactly so
    std::int64_t candidate = -1;  // record of an entry that matches without case
    bool ambiguous = false;       // entries of two records match without case
};

struct index_blocks {
    std::int32_t block_bytes;  // B, from the index root
    std::int32_t alloc_size;   // A, data size of the index allocation
    std::int32_t bitmap_bits;  // bits of the bitmap actually read
    std::int32_t next;         // next in-use block, -1 = none
    std::int32_t current;      // the block being scanned, -1 = the root
    std::int64_t vcn_unit;     // bytes per subnode VCN
    std::bitset<8 * index_bitmap_max> named;  // blocks some entry names as its subnode
};

bool block_in_use(reader_session& s, const index_blocks& blocks, std::int64_t block);

// The subnode an entry names is a block of the index that is in use, named
// by no other entry and not the entry's own block: else the index is
// damaged (a lookup that followed it would go past the index or round in a
// loop), with its own reason.
bool check_subnode(reader_session& s, const unsigned char* entry, std::int32_t length, index_blocks& blocks) {
    if (length < entry_header_bytes + subnode_vcn_bytes) {
        damaged(s, "an entry of a folder's index names a subnode but has no room for it");
        return false;
    }
    const std::uint64_t vcn = le64(entry + length - subnode_vcn_bytes);
    const std::uint64_t offset = vcn * static_cast<std::uint64_t>(blocks.vcn_unit);
    if (blocks.block_bytes <= 0 || vcn > (1ull << 40) || offset % static_cast<std::uint64_t>(blocks.block_bytes) != 0 ||
        offset >= static_cast<std::uint64_t>(blocks.alloc_size) ||
        !block_in_use(s, blocks, static_cast<std::int64_t>(offset / blocks.block_bytes))) {
        damaged(s, "an entry of a folder's index names a subnode block that is not in its index");
        return false;
    }
    const std::size_t block = static_cast<std::size_t>(offset / static_cast<std::uint64_t>(blocks.block_bytes));
    if (static_cast<std::int64_t>(block) == blocks.current) {
        damaged(s, "an index block of a folder names itself as its own subnode (a loop)");
        return false;
    }
    if (blocks.named.test(block)) {
        damaged(s, "an index block of a folder is named as a subnode twice (a loop)");
        return false;
    }
    blocks.named.set(block);
    return true;
}

// Looks through one index node, [position, end), for entries named `name`.
// Stops at an exact match. False (error 16 and its reason) when an entry
// runs past the node, or names a subnode the index does not hold: the
// names past it can't be known.
bool scan_node(reader_session& s, const unsigned char* node, std::int32_t position, std::int32_t end,
               const path_name& name, lookup& found, index_blocks& blocks) {
    for (;;) {
        if (position + entry_header_bytes > end) return true;
        const unsigned char* entry = node + position;
        const std::int32_t length = static_cast<std::int32_t>(le16(entry + entry_length));
        if (le16(entry + entry_flags) & entry_flag_end) {  // the node's last entry
            if (position + length > end) return true;
            return !(le16(entry + entry_flags) & entry_flag_node) || check_subnode(s, entry, length, blocks);
        }
        if (position + length > end) {
            damaged(s, "an entry of a folder's index runs past the end of its index block");
            return false;
        }
        if ((le16(entry + entry_flags) & entry_flag_node) && !check_subnode(s, entry, length, blocks)) return false;
        if (length <= entry_file_name_length || position + length == end) return true;
        const std::uint32_t record = le32(entry + entry_indexed_file);
        const std::int32_t name_length = entry[entry_file_name_length];
        if (record > last_system_record && entry_file_name + 2 * name_length <= length) {
            const name_match match = match_ntfs_name(name, entry + entry_file_name, name_length, s.upcase);
            if (match == name_match::exact) {
                found.exact = record;
                return true;
            }
            if (match == name_match::folded) {
                if (found.candidate < 0)
                    found.candidate = record;
                else if (found.candidate != record)
                    found.ambiguous = true;
            }
        }
        position += length;
    }
}

bool block_in_use(reader_session& s, const index_blocks& blocks, std::int64_t block) {
    return block < blocks.bitmap_bits && (bitmap_buffer(s)[block >> 3] & (1 << (block & 7)));
}

std::int32_t next_block_in_use(reader_session& s, const index_blocks& blocks, std::int32_t after) {
    const unsigned char* bitmap = bitmap_buffer(s);
    for (std::int32_t b = after + 1; b < blocks.bitmap_bits; ++b) {
        if (static_cast<std::int64_t>(b) * blocks.block_bytes >= blocks.alloc_size) return -1;
        if (bitmap[b >> 3] & (1 << (b & 7))) return b;
    }
    return -1;
}

using search = component_search;

// Searches the directory in cur_file for `name`: `record` gets the entry's
// record. `failed` comes with fs_error and a reason set: the directory is
// damaged (16) or is no directory (2).
search search_directory(reader_session& s, const path_name& name, std::int64_t& record) {
    ntfs_file& dir = cur_file(s);
    if (!find_attribute(s, dir, type_index_root, index_name, index_name_length)) {
        s.fs_error = FS_ERR_BAD_TYPE;
        return search::failed;
    }
    unsigned char* root_head = root_head_buffer(s);
    if (read_attribute_data(s, &dir, 0, root_head, root_index, nullptr) < root_index) {
        damaged(s, "a folder's index root is cut short");
        return search::failed;
    }
    index_blocks blocks{static_cast<std::int32_t>(le32(root_head + root_index_block_size)), 0, 0, -1, -1, 0, {}};
    const std::int32_t cluster = ntfs_st(s).volume.cluster_bytes;
    blocks.vcn_unit = blocks.block_bytes >= cluster ? cluster : small_block_vcn_unit;
    if (blocks.block_bytes > index_size_max || dir.attr_size > index_size_max) {
        damaged(s, "a folder's index is larger than 16,384 bytes");
        return search::failed;
    }
    unsigned char* node = scratch_bytes(s, ntfs_scratch::general);
    const std::int32_t root_size = read_attribute_data(s, &dir, 0, node, dir.attr_size, nullptr);

    if (find_attribute(s, dir, type_bitmap, index_name, index_name_length)) {
        if (dir.attr_size > index_bitmap_max) {
            damaged(s, "a folder's index bitmap is larger than 4,096 bytes");
            return search::failed;
        }
        blocks.bitmap_bits = 8 * read_attribute_data(s, &dir, 0, bitmap_buffer(s), dir.attr_size, nullptr);
        if (!find_attribute(s, dir, type_index_allocation, index_name, index_name_length)) {
            damaged(s, "a folder's index bitmap has no index blocks");
            return search::failed;
        }
        blocks.alloc_size = dir.attr_size;
        blocks.next = next_block_in_use(s, blocks, -1);
    }

    lookup found;
    std::int32_t position = root_first_entry;
    std::int32_t end = root_size;
    for (;;) {
        if (!scan_node(s, node, position, end, name, found, blocks)) return search::failed;
        if (found.exact >= 0) {
            record = found.exact;
            return search::found;
        }
        if (blocks.next < 0) break;
        const std::int64_t offset = static_cast<std::int64_t>(blocks.next) * blocks.block_bytes;
        if (offset < 0 ||
            read_attribute_data(s, &dir, static_cast<std::int32_t>(offset), node, blocks.block_bytes, nullptr) <= 0) {
            // A folder whose index can't be read can't say that a name is not there.
            damaged(s, "an index block of a folder can't be read");
            return search::failed;
        }
        if (!fixup_record(s, node, "INDX", blocks.block_bytes)) {
            damaged(s, "an index block of a folder fails its update-sequence check");
            return search::failed;
        }
        // The index header says how many of the block's bytes hold entries;
        // entries of a nearly full block reach close to its end.
        const unsigned char* header = node + block_index;
        position = block_index + static_cast<std::int32_t>(le16(header + header_entries_offset));
        end = static_cast<std::int32_t>(
            std::min<std::uint32_t>(block_index + le32(header + header_index_length), blocks.block_bytes));
        blocks.current = blocks.next;
        blocks.next = next_block_in_use(s, blocks, blocks.next);
    }
    if (found.ambiguous) return search::ambiguous;
    if (found.candidate < 0) return search::not_found;
    record = found.candidate;
    return search::found;
}

// The walk's NTFS side (path_walk.h): folder `depth` of the walk is record
// dir_stack[depth], read into cur_file; a stream is named after ':'.
bool ntfs_enter(reader_session& s, int depth) {
    if (!read_mft_record(s, ntfs_st(s).dir_stack[depth], cur_file(s).record, false)) {
        damaged(s, "a file record on the path can't be read or fails its update-sequence check");
        return false;
    }
    return true;
}

bool ntfs_open_stream(reader_session& s, const char* start, char* path) {
    ntfs_file& file = cur_file(s);
    const bool named = *path == ':';
    if (named) ++path;
    const std::int32_t length = static_cast<std::int32_t>(std::strlen(path));
    if (!find_attribute(s, file, type_data, path, length)) {
        if (s.fs_error == FS_ERR_CORRUPT) return false;  // its own reason says what is damaged
        s.fs_error = named ? FS_ERR_NOT_FOUND : FS_ERR_BAD_TYPE;
        const path_part file = part_before(start, named ? path - 1 : path);
        if (named)
            set_reason(s, "\"%.*s\" has no data stream \"%s\"", file.length, file.text, path);
        else
            set_reason(s, "\"%.*s\" is a folder, not a file", file.length, file.text);
        return false;
    }
    s.file_size = file.stream_size;
    s.valid_size = file.resident ? file.stream_size : file.valid_size;
    return true;
}

bool ntfs_is_folder(reader_session& s) {
    return find_attribute(s, cur_file(s), type_index_root, index_name, index_name_length) != 0;
}

component_search ntfs_find(reader_session& s, int depth, const path_name& name, char*) {
    std::int64_t record = -1;
    const search result = search_directory(s, name, record);
    if (result == search::found)
        ntfs_st(s).dir_stack[depth + 1] = static_cast<std::int32_t>(static_cast<std::uint32_t>(record));
    return result;
}

void ntfs_too_deep(reader_session& s) { damaged(s, "the path has more than 63 parts"); }

constexpr path_lookup ntfs_lookup{"files", false, ':', false, max_depth, ntfs_enter, ntfs_open_stream, ntfs_is_folder,
                                  ntfs_find, ntfs_too_deep};

}  // namespace

bool ntfs_open(reader_session& s, char* path) { return walk_path(s, path, ntfs_lookup); }
