// The places and values of NTFS's on-disk structures that the NTFS reader
// uses, named once: the boot sector, the MFT record header, attribute
// headers (resident and non-resident), attribute-list entries, and the
// index root, index block and index entry of a folder. Offsets are in
// bytes from the start of the structure they name.
#pragma once

#include <cstdint>

namespace ntfs_layout {

// Boot sector.
constexpr int boot_oem_id = 3;               // "NTFS    "
constexpr int boot_sector_bytes = 11;        // 16 bits
constexpr int boot_sectors_per_cluster = 13;
constexpr int boot_total_sectors = 40;       // 64 bits
constexpr int boot_mft_lcn = 48;             // 64 bits; the reader takes 32
constexpr int boot_record_size = 64;         // signed: clusters, or 2^-n bytes
constexpr int boot_index_size = 68;          // the same, for index blocks

// Header of a multi-sector record ("FILE" or "INDX").
constexpr int record_usa_offset = 4;         // update-sequence array, 16 bits
constexpr int record_usa_count = 6;          // its units, the sequence number first
// MFT record ("FILE").
constexpr int record_first_attribute = 20;   // 16 bits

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
constexpr int attr_start_vcn = 16;           // 64 bits; the reader takes 32
constexpr int attr_last_vcn = 24;            // 64 bits; the reader takes 32
constexpr int attr_runs_offset = 32;         // 16 bits: the mapping pairs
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
constexpr int list_record = 16;              // MFT reference; the reader takes 32 bits
constexpr std::int32_t list_entry_min = 26;  // an entry without its name

// A folder's index: the name of its index attributes ($I30, in ASCII).
constexpr const char index_name[] = "$i30";
constexpr std::int32_t index_name_length = 4;

// Index root value.
constexpr int root_block_bytes = 8;          // 32 bits: size of an index block
constexpr int root_head_bytes = 16;          // the root's fields before its node header
constexpr int root_first_entry = 32;         // node header (16) + its 16 bytes: the entries

// Index block ("INDX").
constexpr int block_node_header = 24;
// Node header, from its own start.
constexpr int node_entries_offset = 0;       // 32 bits; the reader takes 16
constexpr int node_entries_end = 4;          // 32 bits

// Index entry of a folder's $I30 index.
constexpr int entry_record = 0;              // MFT reference; the reader takes 32 bits
constexpr int entry_length = 8;              // 16 bits
constexpr int entry_flags = 12;              // 16 bits
constexpr int entry_header_bytes = 16;
constexpr int entry_flag_subnode = 0x0001;   // the entry's last 8 bytes: the VCN of its subnode's block
constexpr int entry_flag_last = 0x0002;      // the node's last entry, holding no name
constexpr int subnode_vcn_bytes = 8;
constexpr std::int32_t small_block_vcn_unit = 512;  // the VCN unit of index blocks smaller than a cluster
constexpr int entry_name_length = 80;        // byte: the file-name key's name length
constexpr int entry_name = 82;               // UTF-16 units

}  // namespace ntfs_layout
