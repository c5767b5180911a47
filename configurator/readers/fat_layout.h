// The places and values of FAT's on-disk structures that the FAT reader
// uses, named once: the boot sector's BIOS parameter block (FAT12/16 and
// FAT32), the 32-byte directory entry and its long-name form, and the FAT
// entry values that end a chain, for each FAT width. Offsets are in bytes
// from the start of the structure they name.
#pragma once

#include <cstdint>

namespace fat_layout {

// Boot sector: the BIOS parameter block.
constexpr int bpb_sector_bytes = 11;         // 16 bits
constexpr int bpb_sectors_per_cluster = 13;  // byte
constexpr int bpb_reserved_sectors = 14;     // 16 bits
constexpr int bpb_fat_count = 16;            // byte
constexpr int bpb_root_entries = 17;         // 16 bits; 0 on FAT32
constexpr int bpb_total_sectors16 = 19;      // 16 bits; 0: see bpb_total_sectors32
constexpr int bpb_fat_sectors16 = 22;        // 16 bits; 0 on FAT32
constexpr int bpb_total_sectors32 = 32;      // 32 bits
// FAT32 only.
constexpr int bpb_fat_sectors32 = 36;        // 32 bits
constexpr int bpb_ext_flags = 40;            // 16 bits
constexpr int bpb_root_cluster = 44;         // 32 bits
constexpr int bpb_bytes_read = 64;           // the part of the boot sector that holds all of the above
constexpr std::uint32_t ext_flag_no_mirroring = 0x80;  // only the active FAT is current
constexpr std::uint32_t ext_flag_active_fat = 0x0f;    // its number

// Directory entry.
constexpr int entry_bytes = 32;
constexpr int entry_name = 0;                // 8.3 name, 11 bytes; its first byte also marks:
constexpr unsigned char entry_free_end = 0x00;   // no entry from here on
constexpr unsigned char entry_deleted = 0xe5;
constexpr int entry_name_bytes = 11;   // the 8.3 name as stored, without its dot
constexpr int entry_attribute = 11;          // byte, attr_*
constexpr int entry_cluster_high = 20;       // 16 bits, FAT32
constexpr int entry_cluster_low = 26;        // 16 bits
constexpr int entry_size = 28;               // 32 bits

// Attribute bits.
constexpr unsigned attr_read_only = 0x01;
constexpr unsigned attr_hidden = 0x02;
constexpr unsigned attr_system = 0x04;
constexpr unsigned attr_volume_label = 0x08;
constexpr unsigned attr_directory = 0x10;
constexpr unsigned attr_archive = 0x20;
constexpr unsigned attr_reserved = 0xc0;
// A long-name entry's attribute byte: read-only, hidden, system, volume label.
constexpr unsigned attr_long_name = 0x0f;

// Long-name entry.
constexpr int long_sequence = 0;             // byte: its number, 1 up
constexpr int long_sequence_last = 0x40;     // flag of the name's last (first stored) entry
constexpr int long_sequence_number = 0x3f;
constexpr int long_checksum = 13;            // byte: of the short name
constexpr int long_name_units = 13;          // UTF-16 units per entry, at these offsets:
constexpr int long_name_unit_offsets[long_name_units] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// FAT entries: half-bytes per entry, the value mask, the smallest value
// that ends a chain and the bad-cluster mark, for each width. 0 is free,
// 1 reserved.
constexpr int fat12_nibbles = 3;
constexpr int fat16_nibbles = 4;
constexpr int fat32_nibbles = 8;
constexpr std::uint32_t fat12_mask = 0xfff;
constexpr std::uint32_t fat32_mask = 0x0fffffff;  // the top four bits are reserved
constexpr std::int32_t fat12_end = 0xff8;
constexpr std::int32_t fat16_end = 0xfff8;
constexpr std::int32_t fat32_end = 0x0ffffff8;
constexpr std::uint32_t fat12_bad = 0xff7;
constexpr std::uint32_t fat16_bad = 0xfff7;
constexpr std::uint32_t fat32_bad = 0x0ffffff7;
// Fewer data clusters than this make FAT12, as on Windows and in every
// tool that formats or checks FAT volumes.
constexpr std::int64_t fat16_min_clusters = 4085;

}  // namespace fat_layout
