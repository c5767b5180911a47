// The places and values of NTFS's on-disk structures that the NTFS reader
// uses, named once: the boot sector, the MFT record header, attribute
// headers (resident and non-resident), attribute-list entries, and the
// index root, index block and index entry of a folder. Offsets are in
// bytes from the start of the structure they name.
//
// Names: each field keeps the name the format's common documentation gives
// it (the Linux-NTFS layout names: lowest_vcn, mapping_pairs_offset,
// index_length, ...), lower-case snake_case, after a prefix naming its
// structure (boot_, record_, attr_, list_, root_, block_, header_ for the
// index header, entry_ for the index entry). A one-line comment says where
// the reader's use differs from the field's full meaning.
#pragma once

#include <cstdint>

namespace ntfs_layout {

// Boot sector.
constexpr int boot_oem_id = 3;               // "NTFS    "
constexpr int boot_bytes_per_sector = 11;    // 16 bits
constexpr int boot_sectors_per_cluster = 13;
constexpr int boot_number_of_sectors = 40;   // 64 bits
constexpr int boot_mft_lcn = 48;             // 64 bits; the reader takes 32
constexpr int boot_clusters_per_mft_record = 64;    // signed byte: clusters, or 2^-n bytes when below 0
constexpr int boot_clusters_per_index_record = 68;  // the same, for index blocks

// Header of a multi-sector record ("FILE" or "INDX").
constexpr int record_usa_ofs = 4;            // update-sequence array, 16 bits
constexpr int record_usa_count = 6;          // its units, the sequence number first
// MFT record ("FILE").
constexpr int record_attrs_offset = 20;      // 16 bits: the first attribute

// Attribute header, common part.
constexpr int attr_type = 0;                 // 32 bits
constexpr int attr_length = 4;               // 32 bits, the whole attribute
constexpr int attr_non_resident = 8;         // byte: 0 = resident
constexpr int attr_name_length = 9;          // byte, UTF-16 units
constexpr int attr_name_offset = 10;         // 16 bits
constexpr int attr_flags = 12;               // 16 bits, attr_flag_*
constexpr std::uint32_t attr_header_min = 24;   // shortest attribute
// Resident attribute.
constexpr int attr_value_length = 16;        // 32 bits; the reader takes 16
constexpr int attr_value_offset = 20;        // 16 bits
// Non-resident attribute.
constexpr int attr_lowest_vcn = 16;          // 64 bits; the reader takes 32
constexpr int attr_highest_vcn = 24;         // 64 bits; the reader takes 32
constexpr int attr_mapping_pairs_offset = 32;  // 16 bits: the runs
constexpr int attr_allocated_size = 40;      // 64 bits
constexpr int attr_data_size = 48;           // 64 bits
constexpr int attr_initialized_size = 56;    // 64 bits
constexpr std::uint32_t non_resident_header_min = 64;

// Attribute types.
constexpr std::uint32_t type_standard_information = 0x10;
constexpr std::uint32_t type_attribute_list = 0x20;
constexpr std::uint32_t type_file_name = 0x30;
constexpr std::uint32_t type_data = 0x80;
constexpr std::uint32_t type_index_root = 0x90;
constexpr std::uint32_t type_index_allocation = 0xa0;
constexpr std::uint32_t type_bitmap = 0xb0;
constexpr std::uint32_t type_end = 0xffffffff;  // after a record's last attribute

// Attribute flags. Bit 1 lies inside the compression-method bits; the
// reader has always ignored it.
constexpr std::int32_t attr_flag_compressed = 0x0001;
constexpr std::int32_t attr_flag_ignored = 0x0002;
constexpr std::int32_t attr_flag_encrypted = 0x4000;
constexpr std::int32_t attr_flag_sparse = 0x8000;

// Attribute-list entry.
constexpr int list_type = 0;                 // 32 bits
constexpr int list_length = 4;               // 16 bits
constexpr int list_mft_reference = 16;       // 64 bits; the reader takes the record number's low 32
constexpr std::int32_t list_entry_min = 26;  // an entry without its name

// A folder's index: the name of its index attributes ($I30, in ASCII).
constexpr const char index_name[] = "$i30";
constexpr std::int32_t index_name_length = 4;

// Index root value.
constexpr int root_index_block_size = 8;     // 32 bits, in bytes
constexpr int root_index = 16;               // the index header; the reader reads the root's fields before it
// Not a field: where the root's entries start, the index header's 16 bytes
// after it; the reader takes them there rather than at its entries_offset.
constexpr int root_first_entry = 32;

// Index block ("INDX").
constexpr int block_index = 24;              // the index header
// Index header, from its own start.
constexpr int header_entries_offset = 0;     // 32 bits; the reader takes 16
constexpr int header_index_length = 4;       // 32 bits: the end of the last entry

// Index entry of a folder's $I30 index.
constexpr int entry_indexed_file = 0;        // MFT reference, 64 bits; the reader takes the record number's low 32
constexpr int entry_length = 8;              // 16 bits, the whole entry
constexpr int entry_flags = 12;              // 16 bits
constexpr int entry_header_bytes = 16;
constexpr int entry_flag_node = 0x0001;      // the entry's last 8 bytes: the VCN of its subnode's block
constexpr int entry_flag_end = 0x0002;       // the node's last entry, holding no name
constexpr int subnode_vcn_bytes = 8;
constexpr std::int32_t small_block_vcn_unit = 512;  // the VCN unit of index blocks smaller than a cluster
// The key of a $I30 entry is a file name attribute, from the entry's 16th byte:
constexpr int entry_file_name_length = 80;   // byte, the key's file_name_length
constexpr int entry_file_name = 82;          // UTF-16 units, the key's file_name

}  // namespace ntfs_layout
