// The upper half of the NTFS reader, part two: reading the selected data
// stream. Plain streams are read through their runs with the hook armed;
// compressed streams are decompressed unit by unit, sparse ranges read as
// zeros, and neither reaches the hook.
#include <algorithm>
#include <cstring>

#include "cause_lines.h"
#include "fs_readers.h"
#include "ntfs_volume.h"
#include "reader_bytes.h"

using namespace ntfs_layout;

namespace {

// Serves reads of the selected stream from file_pos on, by a route that depends on how its data is
// stored. Streams that aren't compressed, and resident ones, go through read_attribute_data;
// compressed ones are handled unit by unit, each unit being sparse, raw or packed. For a packed
// unit, read_compressed sets up the decoding state, decode_slice refills the packed buffer and
// decodes chunks into the window, and the loop then copies from that window. The state stays in
// ntfs_state between calls, so a sequential read resumes in mid-unit.
constexpr std::int32_t compressed_cluster_max = 4096;
// A slice takes no further chunk once the window holds this much; the last one starts below the
// mark and may add up to 4,096 bytes beyond it.
constexpr std::int32_t window_fill = 16384;
// A chunk takes at most 4,098 bytes, so at most 4,097 are left over when none is complete. Adding
// one cluster of 4,096 gives 8,193, so a refill has room for at least one cluster.
constexpr std::int32_t packed_fill = 8193;

// Says in the session's reason why a file's data will never pass through
// the hook, so that the user knows what to change.
void explain_unlisted(reader_session& s, const ntfs_file& file) {
    // The order of the tests picks the reason: encryption comes first, and a resident file is
    // reported as resident even if flagged compressed. The last branch relies on the caller, which
    // comes here without flags or residency only when the valid data is short.
    const std::int32_t flags = file.attr_flags;
    if (flags & attr_flag_encrypted)
        set_reason(s, "%s", cause::NTFS_ENCRYPTED);
    else if ((flags & attr_flag_compressed) && !file.resident)
        set_reason(s, "the file is compressed: its sectors can't be listed; uncompress the file and its folder "
                      "and try again");
    else if (file.resident)
        set_reason(s, "%s", cause::NTFS_RESIDENT);
    else if (flags & attr_flag_sparse)
        set_reason(s, "%s", cause::NTFS_SPARSE);
    else if (flags != 0)
        set_reason(s, "%s", cause::NTFS_UNKNOWN_STORAGE);
    else
        set_reason(s, "the file's valid data ends at byte %lld of its %lld: the clusters past that point do not hold "
                      "the file's bytes (a file still being written?); copy it to a new file and try again",
                   static_cast<long long>(file.valid_size), static_cast<long long>(file.stream_size));
}

// The header must be present before its length can be read. The 3 is the two header bytes plus
// one, because the length field holds the data size less one.
bool chunk_buffered(const ntfs_state& state) {
    return state.packed_avail >= 2 &&
           static_cast<std::int32_t>(le16(state.packed_ptr) & 0xfff) + 3 <= state.packed_avail;
}

// Reads the unit's stored clusters behind the compressed bytes still buffered.
bool load_packed_clusters(reader_session& s, std::int32_t cluster_bytes) {
    ntfs_state& state = ntfs_st(s);
    unsigned char* packed = scratch_bytes(s, ntfs_scratch::packed);
    // Moves the start of a split chunk to the front, so that the next cluster lands directly
    // behind it; the two ranges may overlap.
    std::memmove(packed, state.packed_ptr, static_cast<std::size_t>(state.packed_avail));
    state.packed_ptr = packed;
    while (cluster_bytes + state.packed_avail <= packed_fill && state.unit_lcns[state.unit_next] != 0) {
        const std::int64_t sector = cluster_sector(s, state.unit_lcns[state.unit_next]);
        if (sector < 0 || !dev_read(s, static_cast<std::uint32_t>(sector), 0, cluster_bytes, packed + state.packed_avail))
            return false;
        state.packed_avail += cluster_bytes;
        ++state.unit_next;
    }
    return true;
}

// Decodes the next slice of the unit in progress into the window. False
// when the read must end (error 16 set, or a failed disk read).
bool decode_slice(reader_session& s, std::int32_t cluster_bytes) {
    ntfs_state& state = ntfs_st(s);
    if (!chunk_buffered(state)) {
        // The list's closing 0 means that no stored cluster is left, yet the unit still owes
        // output. Without this stop the caller's loop would never advance.
        if (state.unit_lcns[state.unit_next] == 0) {
            s.fs_error = FS_ERR_CORRUPT;
            return false;
        }
        if (!load_packed_clusters(s, cluster_bytes)) return false;
    }
    unsigned char* window = scratch_bytes(s, ntfs_scratch::general);
    // The new window begins where the old one ended. A read that skips ahead within the unit
    // therefore decodes the slices between and passes over them.
    state.window_start += state.window_len;
    state.window_len = 0;
    while (state.unit_left != 0 && state.window_len < window_fill && chunk_buffered(state)) {
        const std::int32_t chunk = static_cast<std::int32_t>(le16(state.packed_ptr) & 0xfff) + 3;
        const std::int32_t yield = lznt1_chunk(s, window + state.window_len, state.packed_ptr);
        if (yield < 0) return false;
        // Only a chunk that begins within the unit's last 4,095 bytes may come out short; anywhere
        // else the bytes after it would land at wrong stream offsets.
        if (state.unit_left > 4095 && yield != 4096) {
            s.fs_error = FS_ERR_CORRUPT;
            return false;
        }
        // The last chunk of a stream may decode past its end.
        state.unit_left = yield > state.unit_left ? 0 : state.unit_left - yield;
        state.window_len += yield;
        state.packed_ptr += chunk;
        state.packed_avail -= chunk;
    }
    return true;
}

// Reads from file_pos on; `stream_size` is the stream's size when the read began.
std::int32_t read_compressed(reader_session& s, ntfs_file& file, std::int32_t stream_size, unsigned char* buffer,
                             std::int32_t length) {
    const std::int32_t cluster_bytes = ntfs_vol(s).cluster_bytes;
    if (cluster_bytes > compressed_cluster_max) {
        s.fs_error = FS_ERR_CORRUPT;
        return 0;
    }
    ntfs_state& state = ntfs_st(s);
    std::int32_t& file_pos = s.file_pos;
    const unsigned char* window = scratch_bytes(s, ntfs_scratch::general);
    const std::int32_t unit_bytes = unit_clusters * cluster_bytes;
    std::int32_t total = 0;
    auto advance = [&](std::int32_t n) {
        buffer += n;
        file_pos += n;
        total += n;
        length -= n;
    };
    while (length > 0) {
        if (state.window_start <= file_pos &&
            file_pos < static_cast<std::int64_t>(state.window_start) + state.window_len) {
            const std::int32_t n = std::min(state.window_start + state.window_len - file_pos, length);
            std::memcpy(buffer, window + (file_pos - state.window_start), static_cast<std::size_t>(n));
            advance(n);
            if (length == 0) return total;
        }
        // Rounds down to the unit's first cluster. If a unit is 16 clusters of 4,096 bytes,
        // position 70,000 lies in cluster 17, so unit is 16 and in_unit 4,464.
        const std::int32_t unit = file_pos / cluster_bytes / unit_clusters * unit_clusters;
        const std::int32_t in_unit = file_pos % unit_bytes;
        // Chunks decode only forwards, so another unit or a position before the window drops the
        // progress and starts afresh.
        if (unit != state.unit_vcn || file_pos < state.window_start) state.unit_left = 0;
        if (state.unit_left != 0) {
            if (!decode_slice(s, cluster_bytes)) return total;
            continue;
        }
        state.window_len = 0;
        // The count of clusters before the first gap tells how the unit is stored: none is sparse,
        // a full set is raw, and anything between is packed.
        const int stored = collect_unit_clusters(s, file, unit);
        if (stored == 0) {  // the unit begins sparse
            const std::int32_t n = std::min(unit_bytes - in_unit, length);
            std::memset(buffer, 0, static_cast<std::size_t>(n));
            advance(n);
        } else if (stored == unit_clusters) {  // stored uncompressed
            std::int32_t offset = in_unit % cluster_bytes;
            for (int k = in_unit / cluster_bytes; k < unit_clusters && length > 0; ++k) {
                const std::int32_t n = std::min(cluster_bytes - offset, length);
                const std::int64_t sector = cluster_sector(s, state.unit_lcns[k]);
                if (sector < 0 || sector + offset / SECTOR_BYTES > sector_max ||
                    !dev_read(s, static_cast<std::uint32_t>(sector + offset / SECTOR_BYTES), offset % SECTOR_BYTES, n,
                              buffer))
                    return total;
                advance(n);
                offset = 0;
            }
        } else {
            // Only prepares the unit; the next pass finds unit_left set and decodes. In the
            // stream's last unit, unit_left covers just the bytes up to the stream's end.
            state.unit_vcn = unit;
            state.window_start = unit * cluster_bytes;
            state.unit_left = std::min(stream_size - state.window_start, unit_bytes);
            state.packed_ptr = scratch_bytes(s, ntfs_scratch::packed);
            state.packed_avail = 0;
            state.unit_next = 0;
        }
    }
    return total;
}

}  // namespace

// Lists the unit's clusters up to the first hole or failed lookup and returns their number. The
// list is closed with a 0 even when full, so unit_lcns needs room for unit_clusters + 1 entries.
int collect_unit_clusters(reader_session& s, ntfs_file& file, std::int32_t vcn) {
    ntfs_state& state = ntfs_st(s);
    int k = 0;
    std::int64_t at = vcn;
    while (k < unit_clusters) {
        std::int64_t lcn, count;
        if (!seek_extent(s, file, at) || !run_seek(file.runs, at, &lcn, &count) || lcn == 0) {
            note_run_damage(s, file.runs);
            break;
        }
        const std::int64_t take = std::min<std::int64_t>(count, unit_clusters - k);
        for (std::int64_t i = 0; i < take; ++i) state.unit_lcns[k++] = lcn + i;
        at += take;
    }
    state.unit_lcns[k] = 0;
    return k;
}

int ntfs_read(reader_session& s, char* buffer, int length) {
    ntfs_file& file = cur_file(s);
    // Past its valid data length a stream reads as zeros, whatever its
    // clusters hold: those clusters are not the file's bytes.
    const bool valid_short = !file.resident && file.valid_size < file.stream_size;
    // Comes before the length checks, so that even a read that returns nothing leaves its reason.
    if (file.attr_flags != 0 || file.resident || valid_short) explain_unlisted(s, file);
    if (length < 1 || s.file_pos < 0 || s.file_pos > file.attr_size || (file.attr_flags & attr_flag_encrypted)) return 0;
    length = std::min(length, file.attr_size - s.file_pos);
    if (length == 0) return 0;
    unsigned char* out = reinterpret_cast<unsigned char*>(buffer);
    if ((file.attr_flags & attr_flag_compressed) && !file.resident) return read_compressed(s, file, file.attr_size, out, length);
    if (valid_short) {
        // With 1,000 valid bytes in a stream of 5,000, a read of 500 at 800 takes 200 bytes from
        // disk and fills 300 with zeros.
        const std::int64_t valid_left = std::max<std::int64_t>(0, file.valid_size - s.file_pos);
        const std::int32_t want = static_cast<std::int32_t>(std::min<std::int64_t>(length, valid_left));
        const std::int32_t n = want > 0 ? read_attribute_data(s, &file, s.file_pos, out, want, nullptr) : 0;
        // A short disk read returns just what arrived; zeros after it would pass off a failure as
        // data.
        if (n < want) {
            s.file_pos += n;
            return n;
        }
        std::memset(out + n, 0, static_cast<std::size_t>(length - n));
        s.file_pos += length;
        return length;
    }
    // The hook is armed for this one call and cleared straight after, so that later reads are not
    // reported as file data.
    if (file.attr_flags == 0 && !file.resident) s.read_hook_armed = s.read_hook;
    const std::int32_t n = read_attribute_data(s, &file, s.file_pos, out, length, nullptr);
    s.read_hook_armed = nullptr;
    s.file_pos += n;
    return n;
}
