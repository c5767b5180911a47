// The lower half of the NTFS reader, part two: run lists, the move to the
// extent that holds a VCN, and the reading of an attribute's bytes.
#include <algorithm>
#include <cstring>

#include "fs_readers.h"
#include "ntfs_volume.h"
#include "reader_bytes.h"

using namespace ntfs_layout;

namespace {

// Turns an NTFS attribute's mapping pairs into volume sectors and copies the attribute's bytes
// from them. run_setup points a cursor at one extent's pairs, run_next decodes a run at a time,
// and run_seek steps to the run that holds a VCN. read_attribute_data loops over runs; when given
// no cursor it first has seek_extent bring the file's own cursor to the right extent. Each LCN is
// a delta from the one before, so decoding only goes forward and a step back means run_rewind.
// Damage stays noted in the cursor until note_run_damage turns it into the session's error.
std::int64_t low32(const unsigned char* p) { return static_cast<std::int32_t>(le32(p)); }

}  // namespace

std::int64_t cluster_sector(reader_session& s, std::int64_t lcn) {
    const std::int64_t per_cluster = ntfs_vol(s).cluster_bytes / SECTOR_BYTES;
    // Dividing the limit instead of multiplying the LCN keeps a huge LCN from overflowing before
    // it is checked.
    if (lcn < 0 || lcn > sector_max / per_cluster) return -1;
    return lcn * per_cluster;
}

// With no pairs and last_vcn below start_vcn, both run_next and run_seek fail on a cleared cursor
// without touching memory.
void run_clear(run_cursor& cursor) {
    cursor.first = cursor.next = cursor.end = nullptr;
    cursor.cluster_count = 0;
    cursor.start_vcn = 0;
    cursor.last_vcn = -1;  // covers nothing
    run_rewind(cursor);
}

void run_setup(reader_session& s, const unsigned char* header, const unsigned char* attr_end, run_cursor& cursor) {
    cursor.cluster_count = ntfs_vol(s).cluster_count;
    cursor.start_vcn = low32(header + attr_lowest_vcn);
    cursor.last_vcn = low32(header + attr_highest_vcn);
    const std::uint32_t pairs = le16(header + attr_mapping_pairs_offset);
    cursor.end = attr_end;
    // A pairs offset outside the attribute gives an empty list, so run_next stops at once instead
    // of reading past the attribute.
    cursor.first = pairs < static_cast<std::uint32_t>(attr_end - header) ? header + pairs : attr_end;
    // A last VCN of 0 is also right for a one-cluster extent, and the allocated size then gives 0
    // again: 4095 / 4096. With 40960 bytes allocated it gives 40959 / 4096 = 9.
    if (cursor.last_vcn == 0) cursor.last_vcn = (low32(header + attr_allocated_size) - 1) / ntfs_vol(s).cluster_bytes;
    run_rewind(cursor);
}

void run_rewind(run_cursor& cursor) {
    cursor.run_vcn = cursor.start_vcn;
    cursor.next = cursor.first;
    cursor.lcn_base = cursor.run_lcn = cursor.run_len = 0;
    cursor.damaged = run_cursor::damage::none;
}

bool run_next(run_cursor& cursor) {
    // Steps over the run decoded before; run_len is then zeroed so that a failed call leaves an
    // empty run and a repeated call can't advance the VCN twice.
    cursor.run_vcn += cursor.run_len;
    cursor.run_len = 0;
    if (cursor.run_vcn > cursor.last_vcn) return false;
    // The run list ends at a header byte of 0 or at the end of its attribute.
    if (cursor.next == nullptr || cursor.next >= cursor.end || *cursor.next == 0) return false;
    const int length_size = *cursor.next & 15;
    const int offset_size = *cursor.next >> 4;
    // The header byte and both fields must fit in what is left of the attribute: header 0x21 (one
    // length byte, two offset bytes) needs 4 bytes.
    if (length_size == 0 || length_size > 8 || offset_size > 8 || cursor.end - cursor.next < 1 + length_size + offset_size)
        return false;
    const unsigned char* p = cursor.next + 1;
    std::uint64_t length = 0;
    for (int i = 0; i < length_size; ++i) length |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    if (length == 0) return false;
    if (length > static_cast<std::uint64_t>(int32_max)) {
        cursor.damaged = run_cursor::damage::too_long;
        return false;
    }
    p += length_size;
    // A run without an offset field is a hole. lcn_base stays as it was, since the next delta
    // counts from the last run that had clusters.
    if (offset_size == 0) {
        cursor.run_lcn = 0;
    } else {
        std::uint64_t delta = 0;
        for (int i = 0; i < offset_size; ++i) delta |= static_cast<std::uint64_t>(p[i]) << (8 * i);
        // Deltas are signed, so the top bit of the last byte is spread upward: a one-byte 0xF0
        // means -16. A full 8-byte delta needs no extension, and a shift by 64 would be undefined.
        if (offset_size < 8 && (p[offset_size - 1] & 0x80)) delta |= ~std::uint64_t{0} << (8 * offset_size);
        // Added as unsigned, because a damaged delta could overflow a signed sum, which is
        // undefined.
        cursor.lcn_base = static_cast<std::int64_t>(static_cast<std::uint64_t>(cursor.lcn_base) + delta);
        cursor.run_lcn = cursor.lcn_base;
        // Subtracting the length avoids an overflow in run_lcn + length. With 1000 clusters, a
        // 10-cluster run may start at 990 at the latest. A cluster_count of 0 turns the check off.
        if (cursor.cluster_count > 0 &&
            (cursor.run_lcn < 0 || cursor.run_lcn > cursor.cluster_count - static_cast<std::int64_t>(length))) {
            cursor.damaged = run_cursor::damage::past_volume;
            return false;
        }
    }
    cursor.next = p + offset_size;
    cursor.run_len = static_cast<std::int64_t>(length);
    return true;
}

// On success *count is how many clusters follow on from vcn in its run, itself included, so it is
// at least 1. With runs of 8 and 4 clusters from VCN 0, VCN 10 lies 2 into the second run and
// *count is 2. A hole gives *lcn 0. On failure neither output is written.
bool run_seek(run_cursor& cursor, std::int64_t vcn, std::int64_t* lcn, std::int64_t* count) {
    if (vcn > cursor.last_vcn || vcn < cursor.start_vcn) return false;
    if (vcn < cursor.run_vcn) {
        run_rewind(cursor);
        if (!run_next(cursor)) return false;
    }
    while (vcn >= cursor.run_vcn + cursor.run_len) {
        if (!run_next(cursor)) return false;
    }
    *lcn = cursor.run_lcn == 0 ? 0 : cursor.run_lcn + (vcn - cursor.run_vcn);
    *count = cursor.run_vcn + cursor.run_len - vcn;
    return true;
}

bool note_run_damage(reader_session& s, const run_cursor& cursor) {
    if (cursor.damaged == run_cursor::damage::none) return false;
    s.fs_error = FS_ERR_CORRUPT;
    set_reason(s, cursor.damaged == run_cursor::damage::too_long
                      ? "the NTFS file system is damaged: a run of a file's data is longer than any volume"
                      : "the NTFS file system is damaged: a run of a file's data lies past the volume's end");
    return true;
}

// Extents are met in list order, so a VCN before the current one needs a new search from
// find_attribute. Clearing attr_ptr on failure forces that search on the next call too, rather
// than going on from a half-changed cursor.
bool seek_extent(reader_session& s, ntfs_file& file, std::int64_t vcn) {
    if (file.attr_ptr == nullptr || vcn < file.runs.start_vcn) {
        if (!find_attribute(s, file, file.want_type, file.want_name, file.want_name_length)) return false;
    }
    while (vcn > file.runs.last_vcn) {
        // A later extent is always non-resident; anything else is damage.
        if (!next_listed_attribute(s, file) || file.resident) {
            file.attr_ptr = nullptr;
            return false;
        }
        run_setup(s, file.attr_ptr, file.attr_end, file.runs);
        if (!run_next(file.runs)) {
            note_run_damage(s, file.runs);
            file.attr_ptr = nullptr;
            return false;
        }
    }
    return true;
}

// Returns the bytes copied, which may be fewer than asked for. A non-resident read isn't limited
// by attr_size, so the caller must bound the length. With a cursor given, file is never touched
// and only that cursor's extent is read.
std::int32_t read_attribute_data(reader_session& s, ntfs_file* file, std::int32_t offset, unsigned char* buffer,
                                 std::int32_t length, run_cursor* cursor) {
    if (length <= 0 || offset < 0) return 0;
    if (cursor == nullptr && file->resident) {
        if (file->attr_ptr == nullptr || offset > file->attr_len) return 0;
        const std::int32_t n = std::min(length, file->attr_len - offset);
        std::memcpy(buffer, file->attr_ptr + offset, static_cast<std::size_t>(n));
        return n;
    }
    const std::int32_t cluster_bytes = ntfs_vol(s).cluster_bytes;
    std::int64_t vcn = offset / cluster_bytes;
    std::int32_t in_cluster = offset % cluster_bytes;
    std::int32_t total = 0;
    while (length > 0) {
        run_cursor* runs = cursor;
        if (runs == nullptr) {
            if (!seek_extent(s, *file, vcn)) break;
            runs = &file->runs;
        }
        std::int64_t lcn, count;
        if (!run_seek(*runs, vcn, &lcn, &count)) {
            note_run_damage(s, *runs);
            break;
        }
        // A list read through the caller's own cursor ends at a hole; only the file's own runs
        // read holes as zeros.
        if (cursor != nullptr && lcn == 0) break;
        const std::int32_t n =
            static_cast<std::int32_t>(std::min<std::int64_t>(count * cluster_bytes - in_cluster, length));
        if (lcn == 0) {
            std::memset(buffer, 0, static_cast<std::size_t>(n));
        } else {
            const std::int64_t sector = cluster_sector(s, lcn);
            if (sector < 0 || sector + in_cluster / SECTOR_BYTES > sector_max) break;
            if (!dev_read(s, static_cast<std::uint32_t>(sector + in_cluster / SECTOR_BYTES), in_cluster % SECTOR_BYTES, n,
                          buffer))
                break;
        }
        buffer += n;
        total += n;
        length -= n;
        // With 4096-byte clusters, offset 10000 starts at VCN 2, byte 1808. If 3 clusters follow
        // on, n is at most 12288 - 1808 = 10480, and the VCN moves on by 12288 / 4096 = 3. A
        // shorter n means length has run out, so in_cluster can be 0 for any further pass.
        vcn += (in_cluster + n) / cluster_bytes;
        in_cluster = 0;
    }
    return total;
}
