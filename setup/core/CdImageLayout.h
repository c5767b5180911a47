// The on-disc places of a bootable CD image that the boot image's reader
// reads: ISO 9660's volume descriptors, El Torito's boot record and boot
// catalog entries, and a hard-disk image's master boot record. Offsets are
// bytes within the structure named by their prefix; numbers on the disc
// are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cd_layout {

// A CD sector (ISO 9660 logical block) and the two fixed descriptors.
inline constexpr std::uint64_t SECTOR_BYTES = 2048;
inline constexpr std::uint64_t PRIMARY_DESCRIPTOR_SECTOR = 16;
inline constexpr std::uint64_t BOOT_RECORD_SECTOR = 17;

// Every volume descriptor: its type, the standard identifier, the version.
inline constexpr std::size_t DESCRIPTOR_TYPE_AT = 0;
inline constexpr std::size_t DESCRIPTOR_ID_AT = 1;
inline constexpr char DESCRIPTOR_ID[] = "CD001";  // 5 bytes
inline constexpr std::size_t DESCRIPTOR_VERSION_AT = 6;
inline constexpr unsigned char DESCRIPTOR_VERSION = 1;
inline constexpr unsigned char TYPE_BOOT_RECORD = 0;
inline constexpr unsigned char TYPE_PRIMARY = 1;

// The primary volume descriptor's logical block size (16-bit, LE half).
inline constexpr std::size_t PRIMARY_BLOCK_SIZE_AT = 128;

// The El Torito boot record: its boot system identifier (zero-padded to 32
// bytes) and the absolute sector of the boot catalog (32-bit).
inline constexpr std::size_t BOOT_SYSTEM_ID_AT = 7;
inline constexpr char BOOT_SYSTEM_ID[] = "EL TORITO SPECIFICATION";  // 23 bytes
inline constexpr std::size_t BOOT_CATALOG_SECTOR_AT = 0x47;

// The boot catalog: 32-byte entries, the validation entry first, the
// initial (default) entry second.
inline constexpr std::size_t CATALOG_ENTRY_BYTES = 32;
inline constexpr std::size_t VALIDATION_AT = 0;
inline constexpr std::size_t DEFAULT_ENTRY_AT = 32;
inline constexpr std::size_t CATALOG_READ_BYTES = 64;

// The validation entry: header id 01, platform, a checksum word that makes
// the entry's 16 words add up to 0, and the key 55 AA.
inline constexpr std::size_t VALIDATION_HEADER_ID_AT = 0;
inline constexpr unsigned char VALIDATION_HEADER_ID = 0x01;
inline constexpr std::size_t VALIDATION_PLATFORM_AT = 1;
inline constexpr unsigned char PLATFORM_80X86 = 0x00;
inline constexpr std::size_t VALIDATION_ID_STRING_AT = 4;  // 24 bytes of the maker's name
inline constexpr std::size_t VALIDATION_CHECKSUM_AT = 28;
inline constexpr std::size_t VALIDATION_KEY_AT = 30;
inline constexpr unsigned char VALIDATION_KEY[] = {0x55, 0xAA};

// The default entry: the boot indicator, the media type (low 4 bits; the
// high ones are flags), and the image's first sector (32-bit).
inline constexpr std::size_t ENTRY_INDICATOR_AT = 0;
inline constexpr unsigned char ENTRY_BOOTABLE = 0x88;
inline constexpr std::size_t ENTRY_MEDIA_AT = 1;
inline constexpr unsigned char ENTRY_MEDIA_MASK = 0x0F;
inline constexpr std::size_t ENTRY_LOAD_SECTOR_AT = 8;

// The media types of the default entry.
inline constexpr unsigned char MEDIA_NO_EMULATION = 0;
inline constexpr unsigned char MEDIA_FLOPPY_1200K = 1;
inline constexpr unsigned char MEDIA_FLOPPY_1440K = 2;
inline constexpr unsigned char MEDIA_FLOPPY_2880K = 3;
inline constexpr unsigned char MEDIA_HARD_DISK = 4;

// A hard-disk image's master boot record: four partition entries of 16
// bytes (type, first sector, sector count) and the signature 55 AA.
inline constexpr std::size_t MBR_BYTES = 512;
inline constexpr std::uint64_t DISK_SECTOR_BYTES = 512;
inline constexpr std::size_t MBR_PARTITIONS_AT = 446;
inline constexpr std::size_t MBR_PARTITION_COUNT = 4;
inline constexpr std::size_t MBR_PARTITION_BYTES = 16;
inline constexpr std::size_t PARTITION_TYPE_AT = 4;
inline constexpr std::size_t PARTITION_FIRST_AT = 8;
inline constexpr std::size_t PARTITION_SECTORS_AT = 12;
inline constexpr std::size_t MBR_SIGNATURE_AT = 510;
inline constexpr unsigned char MBR_SIGNATURE[] = {0x55, 0xAA};

// No PC holds an image of 4 GB in memory below 4 GB.
inline constexpr std::uint64_t DISK_IMAGE_LIMIT = std::uint64_t{1} << 32;

}  // namespace cd_layout
