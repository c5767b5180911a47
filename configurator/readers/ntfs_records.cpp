// The lower half of the NTFS reader, part one: the volume, MFT records with
// their update-sequence fixups, and the search for an attribute by type and
// name through the base record and the attribute list.
#include <algorithm>
#include <cstring>

#include "cause_lines.h"
#include "fs_readers.h"
#include "ntfs_volume.h"
#include "reader_bytes.h"

using namespace ntfs_layout;

namespace {

// Longest attribute list the reader walks. Each list entry can make it read
// a record, so an unbounded list could keep it busy for hours.
constexpr std::int32_t attr_list_max = 256 * 1024;
constexpr std::int32_t list_piece = 512;
constexpr std::int32_t root_record = 5;
constexpr std::int32_t upcase_record = 10;

struct found_attribute {
    std::int32_t flags;
    bool resident;
    std::int32_t size;
    std::int64_t stream_size;
    std::int64_t valid_size;
    const unsigned char* ptr;
    const unsigned char* end;
    std::int32_t len;
    std::int64_t start_vcn;
};

bool name_matches(const unsigned char* attr, std::uint32_t attr_length, const char* name, std::int32_t length) {
    if (attr[attr_name_length] != length) return false;
    const std::uint32_t name_offset = le16(attr + attr_name_offset);
    if (name_offset + 2u * length > attr_length) return false;
    for (std::int32_t i = 0; i < length; ++i) {
        const std::uint32_t unit = le16(attr + name_offset + 2 * i);
        const std::uint32_t lowered = unit >= 'A' && unit <= 'Z' ? unit + ('a' - 'A') : unit;
        if (lowered != lower_ascii(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

// Looks for the attribute (type, name) in one record. An attribute whose
// header does not fit inside itself ends the search.
bool find_attr_in_record(reader_session& s, const unsigned char* record, std::uint32_t type, const char* name,
                         std::int32_t name_length, found_attribute* found) {
    const std::int32_t record_bytes = ntfs_vol(s).record_bytes;
    std::int32_t position = static_cast<std::int32_t>(le16(record + record_attrs_offset));
    std::int32_t budget = record_bytes - position;
    while (budget >= 8) {
        const unsigned char* attr = record + position;
        if (le32(attr + attr_type) == type_end) return false;
        const std::uint32_t length = le32(attr + attr_length);
        if (length > static_cast<std::uint32_t>(budget) || length < attr_header_min) {
            // Not the end marker, and no attribute is this short or runs
            // past its record: damage, not a missing attribute.
            s.fs_error = FS_ERR_CORRUPT;
            set_reason(s, "the NTFS file system is damaged: an attribute of a file record has a length of %lu",
                       static_cast<unsigned long>(length));
            return false;
        }
        if (le32(attr + attr_type) == type && name_matches(attr, length, name, name_length)) {
            const std::int32_t disk_flags = static_cast<std::int32_t>(le16(attr + ntfs_layout::attr_flags)) & ~attr_flag_ignored;
            found->end = attr + length;
            found->flags = disk_flags;
            if (attr[attr_non_resident] == 0) {
                const std::uint32_t value_offset = le16(attr + attr_value_offset);
                const std::uint32_t value_length = le16(attr + attr_value_length);
                if (value_offset + value_length > length) return false;
                found->resident = true;
                found->ptr = attr + value_offset;
                found->size = found->len = static_cast<std::int32_t>(value_length);
                found->stream_size = found->valid_size = value_length;
                found->start_vcn = 0;
            } else {
                if (length < non_resident_header_min) return false;
                found->resident = false;
                found->ptr = attr;
                // Sizes past what a signed 64-bit number holds are damage;
                // the reader itself works with at most 2,147,483,647 bytes.
                found->stream_size = static_cast<std::int64_t>(le64(attr + attr_data_size) & 0x7fffffffffffffff);
                found->valid_size = static_cast<std::int64_t>(le64(attr + attr_initialized_size) & 0x7fffffffffffffff);
                found->size = static_cast<std::int32_t>(std::min<std::int64_t>(found->stream_size, int32_max));
                found->len = 0;
                found->start_vcn = static_cast<std::int32_t>(le32(attr + attr_lowest_vcn));
            }
            return true;
        }
        position += static_cast<std::int32_t>(length);
        budget -= static_cast<std::int32_t>(length);
    }
    return false;
}

void clear_selection(ntfs_file& file) {
    file.attr_ptr = nullptr;
    file.attr_end = nullptr;
    file.attr_flags = 0;
    file.resident = false;
    file.attr_len = 0;
}

// Makes the found attribute the selected one. Only an attribute's first
// extent carries the stream's size; later extents keep the size already known.
void select_attribute(ntfs_file& file, const found_attribute& found) {
    file.attr_flags = found.flags;
    file.resident = found.resident;
    if (found.start_vcn == 0) {
        file.attr_size = found.size;
        file.stream_size = found.stream_size;
        file.valid_size = found.valid_size;
    }
    file.attr_ptr = found.ptr;
    file.attr_end = found.end;
    file.attr_len = found.len;
}

// Loads the next piece of a non-resident attribute list behind the unread
// bytes. Returns false at the end of the list or when the list can't be read.
bool load_list_piece(reader_session& s, ntfs_file& file) {
    if (file.list_pos >= file.list_size) {
        file.list_ptr = nullptr;
        file.list_avail = 0;
        return false;
    }
    const std::int32_t n =
        std::min({list_piece, file.list_size - file.list_pos, attr_list_buffer - file.list_avail});
    if (file.list_avail > 0) std::memmove(file.list_buf, file.list_ptr, static_cast<std::size_t>(file.list_avail));
    file.list_ptr = file.list_buf;
    std::int32_t got;
    {
        metadata_read quiet(s);
        got = read_attribute_data(s, nullptr, file.list_pos, file.list_buf + file.list_avail, n, &file.list_runs);
    }
    if (got < n) {
        s.fs_error = FS_ERR_CORRUPT;
        set_reason(s, "%s", cause::NTFS_ATTRIBUTE_LIST_UNREADABLE);
        file.list_size = 0;
        file.attr_len = 0;
        file.list_ptr = nullptr;
        file.list_avail = 0;
        return false;
    }
    file.list_avail += n;
    file.list_pos += n;
    return true;
}

}  // namespace

void empty_window(reader_session& s) {
    ntfs_st(s).window_len = 0;
    ntfs_st(s).unit_left = 0;
}

bool fixup_record(reader_session& s, unsigned char* buffer, const char* magic, std::int32_t size) {
    if (std::memcmp(buffer, magic, 4) != 0) return false;
    const std::int32_t offset = static_cast<std::int32_t>(le16(buffer + record_usa_ofs));
    const std::int32_t count = static_cast<std::int32_t>(le16(buffer + record_usa_count));
    const std::int32_t stride = ntfs_vol(s).sector_bytes;
    if (static_cast<std::int64_t>(stride) * (count - 1) != size) return false;
    if (offset + 2 * count > size) return false;  // the sequence array lies inside the block
    const unsigned char* usn = buffer + offset;
    for (std::int32_t k = 1; k < count; ++k) {
        unsigned char* tail = buffer + k * stride - 2;
        if (tail[0] != usn[0] || tail[1] != usn[1]) return false;
        tail[0] = usn[2 * k];
        tail[1] = usn[2 * k + 1];
    }
    return true;
}

bool read_mft_record(reader_session& s, std::int32_t number, unsigned char* buffer, bool use_first_extent) {
    const std::int32_t record_bytes = ntfs_vol(s).record_bytes;
    const std::int64_t offset = static_cast<std::int64_t>(number) * record_bytes;
    if (number < 0 || offset > int32_max) return false;
    metadata_read quiet(s);
    const std::int32_t got = read_attribute_data(s, &mft_file(s), static_cast<std::int32_t>(offset), buffer, record_bytes,
                                                 use_first_extent ? &mft_first_runs(s) : nullptr);
    return got == record_bytes && fixup_record(s, buffer, "FILE", record_bytes);
}

bool find_attribute(reader_session& s, ntfs_file& file, std::uint32_t type, const char* name, std::int32_t name_length) {
    if (name_length > ntfs_name_max) name_length = ntfs_name_max + 1;  // matches nothing
    std::memmove(file.want_name, name, static_cast<std::size_t>(std::min(name_length, ntfs_name_max)));
    file.want_type = type;
    file.want_name_length = name_length;
    file.list_ptr = nullptr;
    file.list_avail = 0;
    file.list_size = 0;
    file.list_pos = 0;
    empty_window(s);
    clear_selection(file);
    run_clear(file.runs);

    found_attribute found;
    if (find_attr_in_record(s, file.record, type_attribute_list, "", 0, &found)) {
        if (found.resident) {
            file.list_ptr = found.ptr;
            file.list_avail = found.len;
        } else {
            run_setup(s, found.ptr, found.end, file.list_runs);
            if (run_next(file.list_runs) && file.list_runs.run_lcn != 0) file.list_size = std::min(found.size, attr_list_max);
        }
    }
    if (find_attr_in_record(s, file.record, type, file.want_name, file.want_name_length, &found)) {
        select_attribute(file, found);
    } else if (!next_listed_attribute(s, file)) {
        file.want_type = 0;
        clear_selection(file);
        return false;
    }
    if (!file.resident) {
        run_setup(s, file.attr_ptr, file.attr_end, file.runs);
        if (!run_next(file.runs) && note_run_damage(s, file.runs)) {
            file.want_type = 0;
            clear_selection(file);
            return false;
        }
        if (file.runs.run_len == 0) {  // no run at all: an empty stream
            file.resident = true;
            file.attr_len = 0;
        }
    }
    return true;
}

bool next_listed_attribute(reader_session& s, ntfs_file& file) {
    bool must_load = false;
    for (;;) {
        while (file.list_avail <= 20 || must_load) {
            must_load = false;
            if (!load_list_piece(s, file)) return false;
        }
        const unsigned char* entry = file.list_ptr;
        const std::uint32_t type = le32(entry + list_type);
        const std::int32_t length = static_cast<std::int32_t>(le16(entry + list_length));
        const std::int32_t record = static_cast<std::int32_t>(le32(entry + list_mft_reference));
        if (length < list_entry_min || length > file.list_avail) return false;
        file.list_ptr += length;
        file.list_avail -= length;
        if (type != file.want_type) continue;
        if (!read_mft_record(s, record, file.ext_record, &file == &mft_file(s))) {
            must_load = true;  // a list held in the record ends here
            continue;
        }
        found_attribute found;
        if (find_attr_in_record(s, file.ext_record, file.want_type, file.want_name, file.want_name_length, &found)) {
            select_attribute(file, found);
            return true;
        }
    }
}

// Reads the volume's upper-case table, record 10 ($UpCase): exactly 65,536
// units, with the ASCII letters mapped as every NTFS maps them.
bool load_upcase(reader_session& s) {
    ntfs_file& file = cur_file(s);
    if (!read_mft_record(s, upcase_record, file.record, false) || !find_attribute(s, file, type_data, "", 0)) return false;
    unsigned char* bytes = scratch_bytes(s, ntfs_scratch::upcase);
    if (file.stream_size != ntfs_scratch::upcase.size) return false;
    {
        metadata_read quiet(s);
        if (read_attribute_data(s, &file, 0, bytes, ntfs_scratch::upcase.size, nullptr) != ntfs_scratch::upcase.size)
            return false;
    }
    std::uint16_t* table = reinterpret_cast<std::uint16_t*>(bytes);
    for (std::int32_t unit = 0; unit < 65536; ++unit) table[unit] = static_cast<std::uint16_t>(le16(bytes + 2 * unit));
    for (std::uint16_t c = 0; c < 0x80; ++c)
        if (table[c] != (c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c)) return false;
    s.upcase = table;
    return true;
}

bool ntfs_mount(reader_session& s) {
    s.upcase = nullptr;
    unsigned char* boot = scratch_bytes(s, ntfs_scratch::general);
    if (!dev_read(s, 0, 0, SECTOR_BYTES, boot)) return false;
    if (std::memcmp(boot + boot_oem_id, "NTFS", 4) != 0) return false;
    ntfs_volume& v = ntfs_vol(s);
    const std::int32_t sector_bytes = static_cast<std::int32_t>(le16(boot + boot_bytes_per_sector));
    const std::int32_t sectors_per_cluster = boot[boot_sectors_per_cluster];
    // Sectors of 512 to 4,096 bytes: the fixups need them, and cluster
    // numbers become 512-byte sector numbers.
    if (sector_bytes < 512 || sector_bytes > 4096 || (sector_bytes & (sector_bytes - 1)) != 0) return false;
    if (sectors_per_cluster == 0) return false;
    v.sector_bytes = sector_bytes;
    v.cluster_bytes = sectors_per_cluster * sector_bytes;
    const std::int32_t per_record = static_cast<std::int8_t>(boot[boot_clusters_per_mft_record]);
    if (per_record <= 0) {
        if (-per_record > 30) return false;
        v.record_bytes = 1 << -per_record;
    } else {
        v.record_bytes = per_record * v.cluster_bytes;
    }
    v.index_bytes = static_cast<std::int8_t>(boot[boot_clusters_per_index_record]) * v.cluster_bytes;
    // The sector count leaves out the backup boot sector past the last
    // cluster; one cluster of room keeps that rounding harmless.
    v.cluster_count = static_cast<std::int64_t>(le64(boot + boot_number_of_sectors) & 0x7fffffffffffffff) / sectors_per_cluster + 1;
    if (v.record_bytes > ntfs_record_max || v.index_bytes > index_size_max) return false;

    ntfs_file& mft = mft_file(s);
    mft.want_type = 0;
    clear_selection(mft);
    run_clear(mft.runs);
    run_clear(mft_first_runs(s));
    const std::int64_t sector = cluster_sector(s, le32(boot + boot_mft_lcn));
    if (sector < 0 || !dev_read(s, static_cast<std::uint32_t>(sector), 0, v.record_bytes, mft.record)) return false;
    if (!fixup_record(s, mft.record, "FILE", v.record_bytes)) return false;
    if (!find_attribute(s, mft, type_data, "", 0)) return false;
    mft_first_runs(s) = mft.runs;
    ntfs_st(s).dir_stack[0] = root_record;
    // Names are compared through the volume's own table: without it no name
    // can be told from another.
    if (!load_upcase(s)) {
        set_reason(s, "%s", cause::NTFS_UPCASE_UNREADABLE);
        return false;
    }
    return true;
}
