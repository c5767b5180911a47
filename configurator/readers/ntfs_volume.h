// The NTFS reader's records (volume, run cursors, file contexts, lookup and
// decompression state), their places in the scratch block, and the
// operations its parts share.
#pragma once

#include <cstdint>

#include "disk_units.h"
#include "ntfs_layout.h"
#include "scratch_region.h"

struct ntfs_volume {
    std::int32_t sector_bytes;   // stride of the update-sequence fixups
    std::int32_t cluster_bytes;
    std::int32_t record_bytes;   // size of one MFT record
    std::int32_t index_bytes;
    std::int64_t cluster_count;  // clusters the volume holds (from its sector count)
};

// Walks the mapping pairs (run list) of one non-resident attribute extent.
// VCNs and LCNs are kept 64 bits wide so that no damaged run list can
// overflow them; every sector number made from them is checked.
struct run_cursor {
    const unsigned char* first;  // the extent's first mapping pair
    const unsigned char* next;   // next mapping-pair byte to decode
    const unsigned char* end;    // end of the attribute that holds the pairs
    std::int64_t start_vcn;
    std::int64_t last_vcn;
    std::int64_t run_vcn;        // first VCN of the current run
    std::int64_t lcn_base;       // running sum of the LCN deltas
    std::int64_t run_lcn;        // 0 = sparse run
    std::int64_t run_len;
    std::int64_t cluster_count;  // of the volume: no run reaches past it
    // The last run_next met a pair that no run list holds, not the list's
    // end: a run longer than any volume, or one past this volume's end.
    enum class damage : std::uint8_t { none, too_long, past_volume } damaged;
};

constexpr std::int32_t ntfs_record_max = 1024;
constexpr std::int32_t ntfs_name_max = 255;
constexpr std::int32_t attr_list_buffer = 1024;

// One MFT file and the attribute selected in it.
struct ntfs_file {
    unsigned char record[ntfs_record_max];      // base record, fixed up
    unsigned char ext_record[ntfs_record_max];  // extension record met in the attribute list
    std::uint32_t want_type;                    // 0 after a failed search
    std::int32_t want_name_length;
    char want_name[ntfs_name_max + 1];
    std::int32_t attr_flags;   // on-disk flags: ntfs_layout::attr_flag_*, without attr_flag_ignored
    bool resident;             // the value lies in the record (or the stream has no run at all)
    std::int32_t attr_size;    // data size of the stream, at most 2,147,483,647
    std::int64_t stream_size;  // the whole data size
    std::int64_t valid_size;   // bytes that hold data (initialized size); the rest reads as zeros
    const unsigned char* attr_ptr;  // resident: the value; non-resident: the header; null: none selected
    const unsigned char* attr_end;  // end of the selected attribute
    std::int32_t attr_len;     // resident value length
    run_cursor runs;
    const unsigned char* list_ptr;  // next unread byte of the attribute list
    std::int32_t list_avail;
    std::int32_t list_size;    // non-resident list: its size; 0 when none or held in the record
    std::int32_t list_pos;     // bytes of the list loaded so far
    unsigned char list_buf[attr_list_buffer];
    run_cursor list_runs;
};

constexpr int unit_clusters = 16;  // clusters in a compression unit

// Directory lookup and decompression state.
struct ntfs_state {
    ntfs_volume volume;
    std::int32_t dir_stack[64];                   // entry 0 = 5, the root directory
    std::int64_t unit_lcns[unit_clusters + 1];    // clusters of the current unit, 0-terminated
    std::int32_t unit_next;
    std::int32_t unit_vcn;
    std::int32_t window_start;
    std::int32_t window_len;
    std::int32_t unit_left;
    const unsigned char* packed_ptr;
    std::int32_t packed_avail;
};

constexpr std::int32_t general_buffer_size = 32768;
constexpr std::int32_t packed_buffer_size = 8194;
constexpr std::int32_t index_bitmap_max = 4096;
constexpr std::int32_t index_size_max = 16384;

namespace ntfs_scratch {
// Boot sector, index root, index blocks, decompression window.
constexpr scratch_region general{0, general_buffer_size};
// Index bitmap and index root head during a lookup; compressed input during a read.
constexpr scratch_region packed = scratch_after(general, packed_buffer_size);
constexpr scratch_region mft_file = scratch_after(packed, sizeof(ntfs_file));
constexpr scratch_region cur_file = scratch_after(mft_file, sizeof(ntfs_file));
constexpr scratch_region mft_first_runs = scratch_after(cur_file, sizeof(run_cursor));
constexpr scratch_region state = scratch_after(mft_first_runs, sizeof(ntfs_state));
// The volume's upper-case table ($UpCase): one unit for each of 65,536.
constexpr scratch_region upcase = scratch_after(state, 65536 * 2);
constexpr scratch_region all[] = {general, packed, mft_file, cur_file, mft_first_runs, state, upcase};

// Inside `packed`: the bitmap first, the first 16 bytes of the index root after it.
constexpr std::int32_t root_head_offset = index_bitmap_max;
constexpr std::int32_t root_head_size = ntfs_layout::root_index;
static_assert(root_head_offset + root_head_size <= packed_buffer_size);
}  // namespace ntfs_scratch

inline ntfs_volume& ntfs_vol(reader_session& s) { return scratch_object<ntfs_state>(s, ntfs_scratch::state).volume; }
inline ntfs_state& ntfs_st(reader_session& s) { return scratch_object<ntfs_state>(s, ntfs_scratch::state); }
inline ntfs_file& mft_file(reader_session& s) { return scratch_object<ntfs_file>(s, ntfs_scratch::mft_file); }
inline ntfs_file& cur_file(reader_session& s) { return scratch_object<ntfs_file>(s, ntfs_scratch::cur_file); }
inline run_cursor& mft_first_runs(reader_session& s) { return scratch_object<run_cursor>(s, ntfs_scratch::mft_first_runs); }

// Records and attributes. Every operation works in the session's scratch
// block and reads through its volume.
bool fixup_record(reader_session& s, unsigned char* buffer, const char* magic, std::int32_t size);
bool read_mft_record(reader_session& s, std::int32_t number, unsigned char* buffer, bool use_first_extent);
// `name` is an attribute name in ASCII ("$I30"), compared without case.
bool find_attribute(reader_session& s, ntfs_file& file, std::uint32_t type, const char* name, std::int32_t name_length);
bool next_listed_attribute(reader_session& s, ntfs_file& file);
void empty_window(reader_session& s);

// Run lists and attribute bytes.
void run_setup(reader_session& s, const unsigned char* header, const unsigned char* attr_end, run_cursor& cursor);
void run_clear(run_cursor& cursor);
void run_rewind(run_cursor& cursor);
bool run_next(run_cursor& cursor);
bool run_seek(run_cursor& cursor, std::int64_t vcn, std::int64_t* lcn, std::int64_t* count);
bool seek_extent(reader_session& s, ntfs_file& file, std::int64_t vcn);
// When the last run_next of `cursor` stopped at a damaged run (the first of
// its list or any later one), sets the session's error and reason naming
// that damage and returns true; otherwise false.
bool note_run_damage(reader_session& s, const run_cursor& cursor);
std::int32_t read_attribute_data(reader_session& s, ntfs_file* file, std::int32_t offset, unsigned char* buffer,
                                 std::int32_t length, run_cursor* cursor);
// Volume sector of an LCN, or -1 when it lies past what 32 unsigned bits number.
std::int64_t cluster_sector(reader_session& s, std::int64_t lcn);
constexpr std::int64_t sector_max = SECTOR_MAX;

// Directory lookup and file read.
int collect_unit_clusters(reader_session& s, ntfs_file& file, std::int32_t vcn);
// Bytes decoded from one LZNT1 chunk, or -1 when it is corrupt (error 16).
std::int32_t lznt1_chunk(reader_session& s, unsigned char* destination, const unsigned char* source);

// Keeps metadata reads made in the middle of a data read away from the hook.
class metadata_read {
public:
    explicit metadata_read(reader_session& s) : s_(s), saved_(s.read_hook_armed) { s.read_hook_armed = nullptr; }
    ~metadata_read() { s_.read_hook_armed = saved_; }
    metadata_read(const metadata_read&) = delete;
    metadata_read& operator=(const metadata_read&) = delete;

private:
    reader_session& s_;
    read_hook_fn saved_;
};
