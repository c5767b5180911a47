// The places and values of FAT's on-disk structures that the FAT reader
// uses, named once: the boot sector's BIOS parameter block (FAT12/16 and
// FAT32), the 32-byte directory entry and its long-name form, and the FAT
// entry values that end a chain, for each FAT width. Offsets are in bytes
// from the start of the structure they name.
//
// Names: each field keeps its name in Microsoft's published FAT document
// (fatgen103), with its spelling, lower-case snake_case at each word break:
// BPB_BytsPerSec is bpb_byts_per_sec, DIR_FstClusHI dir_fst_clus_hi,
// LDIR_Ord ldir_ord, ATTR_VOLUME_ID attr_volume_id. Values that document
// does not name keep descriptive names.
#pragma once

#include <cstdint>

namespace fat_layout {

// Boot sector: the BIOS parameter block.
constexpr int bpb_byts_per_sec = 11;         // 16 bits
constexpr int bpb_sec_per_clus = 13;         // byte
constexpr int bpb_rsvd_sec_cnt = 14;         // 16 bits
constexpr int bpb_num_fats = 16;             // byte
constexpr int bpb_root_ent_cnt = 17;         // 16 bits; 0 on FAT32
constexpr int bpb_tot_sec16 = 19;            // 16 bits; 0: see bpb_tot_sec32
constexpr int bpb_fat_sz16 = 22;             // 16 bits; 0 on FAT32
constexpr int bpb_tot_sec32 = 32;            // 32 bits
// FAT32 only.
constexpr int bpb_fat_sz32 = 36;             // 32 bits
constexpr int bpb_ext_flags = 40;            // 16 bits
constexpr int bpb_root_clus = 44;            // 32 bits
constexpr int bpb_bytes_read = 64;           // the part of the boot sector that holds all of the above
// Bits of bpb_ext_flags.
constexpr std::uint32_t ext_flag_no_mirroring = 0x80;  // only the active FAT is current
constexpr std::uint32_t ext_flag_active_fat = 0x0f;    // its number

// Directory entry.
constexpr int entry_bytes = 32;
constexpr int dir_name = 0;                  // 8.3 name, 11 bytes; its first byte also marks:
constexpr unsigned char entry_free_end = 0x00;   // no entry from here on
constexpr unsigned char entry_deleted = 0xe5;
constexpr int entry_name_bytes = 11;   // the 8.3 name as stored, without its dot
constexpr int dir_attr = 11;                 // byte, attr_*
constexpr int dir_fst_clus_hi = 20;          // 16 bits, FAT32
constexpr int dir_fst_clus_lo = 26;          // 16 bits
constexpr int dir_file_size = 28;            // 32 bits

// Attribute bits.
constexpr unsigned attr_read_only = 0x01;
constexpr unsigned attr_hidden = 0x02;
constexpr unsigned attr_system = 0x04;
constexpr unsigned attr_volume_id = 0x08;
constexpr unsigned attr_directory = 0x10;
constexpr unsigned attr_archive = 0x20;
constexpr unsigned attr_reserved = 0xc0;
// A long-name entry's attribute byte: read-only, hidden, system, volume label.
constexpr unsigned attr_long_name = 0x0f;

// Long-name entry.
constexpr int ldir_ord = 0;                  // byte: its number, 1 up
constexpr int last_long_entry = 0x40;        // flag in ldir_ord of the name's last (first stored) entry
constexpr int long_sequence_number = 0x3f;
constexpr int ldir_chksum = 13;              // byte: of the short name
constexpr int ldir_name1 = 1;                // 5 UTF-16 units
constexpr int ldir_name2 = 14;               // 6 units
constexpr int ldir_name3 = 28;               // 2 units
constexpr int long_name_units = 13;          // UTF-16 units per entry, at these offsets:
constexpr int long_name_unit_offsets[long_name_units] = {
    ldir_name1, ldir_name1 + 2, ldir_name1 + 4, ldir_name1 + 6, ldir_name1 + 8,
    ldir_name2, ldir_name2 + 2, ldir_name2 + 4, ldir_name2 + 6, ldir_name2 + 8, ldir_name2 + 10,
    ldir_name3, ldir_name3 + 2};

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
