// The configurator's patching steps. Each works on a file's bytes held in
// memory: it writes the loader's first sector into the boot record, the
// loader's own blocklist into its start sector, and the image's sector table
// (a floppy) or run list (a hard disk) and geometry into the loader. The
// install (install.h) reads the files, runs the steps and writes the results
// back only when all of them passed. Every step answers true when done and
// false when refused; what it has to say, the refusal's reason too, goes into
// the report it is handed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "file_sectors.h"
#include "report.h"

using FileBytes = std::vector<unsigned char>;

// Boot record: tests its version word and boot signature, then points it at
// the loader's first sector (absolute LBA). Reports "stage1(%u)" and the six
// parameter lines; false with "bad stage1 signature" for a record not ours or
// shorter than a sector, the bytes then unchanged.
bool configure_stage1(FileBytes& record, std::uint32_t first_sector, Report& report);

// Loader start sector: the blocklist of the loader's sectors after its
// first, with segments, ended by a zero entry. Reports "stage2(%s)". False
// with "IMAGE TOO LARGE! p=0x%x" when the runs don't fit the room (23 runs),
// or with the loader's size for a loader shorter than a sector.
bool configure_stage2(FileBytes& loader, const std::vector<SectorRun>& runs, Report& report);

// The automatic-removal flag set to 0. False for a loader too short to hold
// it.
bool clear_auto_removal_flag(FileBytes& loader);

// The kinds of image the loader boots.
enum class ImageKind { floppy, hard_disk };

// A hard disk's CHS geometry as INT 13h AH=08h gives it.
struct DiskGeometry {
    std::uint32_t cylinders = 0, heads = 0, sectors_per_track = 0;
};

// What an image is: its kind, its size, and for a hard disk its geometry.
struct ImageShape {
    ImageKind kind = ImageKind::floppy;
    std::uint64_t bytes = 0;
    std::uint32_t sectors = 0;  // bytes / 512, rounded up
    DiskGeometry geometry;      // a hard disk's; a floppy's comes from its format
};

// Image sector table of a floppy: one absolute LBA per image sector, at most
// 5,760, ended by 0. Reports "disk image(%s)". False for a loader too short
// for the table window.
bool configure_disk_image(FileBytes& loader, const std::vector<SectorRun>& runs, Report& report);

// Run list of a hard disk: adjacent runs merged, RUN_LIST_ENTRY_SIZE bytes
// each (first LBA, count), ended by a count of 0. Reports "disk image(%s)" of
// the merged runs. False with a line giving the number of pieces (the loader
// unchanged) when they are more than RUN_LIST_MAX_RUNS, or for a loader too
// short for the table window.
bool configure_run_list(FileBytes& loader, const std::vector<SectorRun>& runs, Report& report);

// Whether the runs, merged, fit a hard disk's run list: true, or false after
// the line giving the number of pieces and what to do. Writes nothing.
bool check_run_list(const std::vector<SectorRun>& runs, Report& report);

// The runs with every run that starts where the one before ends joined to it.
std::vector<SectorRun> merged_runs(const std::vector<SectorRun>& runs);

// Drive geometry block chosen by the image's size from the table of floppy
// formats (boot/floppy_formats.def). Reports "disk image size %uk"; false
// with the refusal line for a size of no format, or for a loader too short
// for the block.
bool patch_disk_geometry(std::uint64_t image_size, FileBytes& loader, Report& report);

// The geometry block of either kind: a floppy's as above; a hard disk's with
// HARD_DISK_FLAG, no total and its CHS geometry, reported as "disk image size
// %uk" and a line naming the kind and geometry. False as above.
bool patch_disk_geometry(const ImageShape& shape, FileBytes& loader, Report& report);

// The image's size in sectors at IMAGE_SECTORS_AT. False (nothing written)
// for a loader too short to hold it, with a line saying so.
bool store_image_sectors(FileBytes& loader, std::uint32_t sectors, Report& report);

// CRC-32 (IEEE 802.3) of `length` bytes, as the loader computes it.
std::uint32_t crc32_of(const unsigned char* bytes, std::size_t length);

// The same a piece at a time: start from CRC32_START, feed every piece in
// order to crc32_update, and crc32_end gives the CRC of all of them.
constexpr std::uint32_t CRC32_START = 0xffffffffu;
std::uint32_t crc32_update(std::uint32_t state, const unsigned char* bytes, std::size_t length);
constexpr std::uint32_t crc32_end(std::uint32_t state) { return ~state; }

// The image check: the CRC-32 of the image's bytes (`crc`, worked out by
// whoever read them) and the flag that makes the loader compare it with what
// it loads, before it boots the image. Reports "image check: CRC-32 %08X
// stored"; false (nothing written) for a loader too short to hold the block.
bool store_image_check(FileBytes& loader, std::uint32_t crc, Report& report);
// The same for an image whose bytes are all at hand.
bool store_image_check(FileBytes& loader, const FileBytes& image, Report& report);

// Whether the bytes are a boot record of ours: at least a sector, with the
// version word and the boot signature. True, or false after reporting
// "bad stage1 signature".
bool check_stage1(const FileBytes& record, Report& report);

// Whether the bytes are the loader: its size and the signatures of its
// image header, resident part and saved boot record. True, or false after
// reporting which is wrong, naming the file as `name`.
bool check_loader(const FileBytes& loader, const std::string& name, Report& report);

// Whether an image of `size` bytes can be of a kind the loader takes by its
// size alone: a floppy format's size, or a hard disk's (HARD_DISK_IMAGE_MIN_BYTES
// to HARD_DISK_IMAGE_MAX_BYTES in whole sectors). True, or false after
// reporting "disk image size %uk" and a line naming the size and what is
// accepted. Writes nothing.
bool check_image_size(std::uint64_t size, Report& report);

// The image's kind and shape from its size and its first sector (512 bytes,
// or null for an empty file): a floppy format's size is a floppy; any other
// size that check_image_size takes must hold a master boot record (boot
// signature, at least one partition entry, every entry's sectors within the
// file), whose geometry hard_disk_geometry gives. True, or false after
// reporting why.
bool shape_of_image(std::uint64_t size, const unsigned char* first_sector, ImageShape& shape, Report& report);

// A hard disk's geometry from its master boot record's partition entries:
// their CHS values where every entry's agree with one count of heads and of
// sectors per track, with as many cylinders as the image's sectors fill (at
// most HARD_DISK_MAX_CYLINDERS); else HARD_DISK_DEFAULT_HEADS x
// HARD_DISK_DEFAULT_SECTORS. Never fails.
DiskGeometry hard_disk_geometry(const unsigned char* mbr, std::uint32_t sectors);

// Whether a floppy image's first sector agrees with the geometry its size
// gives: when it holds a FAT boot sector's parameters, their sectors per
// track and heads must be the format's, or the image's own code would read
// its sectors elsewhere than the emulated drive keeps them. True (also for
// boot code without such parameters), or false after reporting the
// disagreement (or the size refusal for a size of no format).
bool check_image_boot_sector(std::uint64_t size, const unsigned char* first_sector, Report& report);

// Writes `length` bytes at `offset` of a file held in memory; false (nothing
// written) unless the whole patch lies inside the file: a patch never
// lengthens a file.
bool patch_file(FileBytes& file, std::size_t offset, std::size_t length, const unsigned char* bytes);
