// The configurator's patching steps. Each works on a file's bytes held in
// memory: it writes the loader's first sector into the boot record, the
// loader's own blocklist into its start sector, and the image's sector table
// and geometry into the loader. The install (install.h) reads the files,
// runs the steps and writes the results back only when all of them passed.
// Steps return 0 on success and -1 on failure; what they have to say goes
// into the report.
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
// parameter lines; -1 with "bad stage1 signature" for a record not ours or
// shorter than a sector, the bytes then unchanged.
int configure_stage1(FileBytes& record, std::uint32_t first_sector, Report& report);

// Loader start sector: the blocklist of the loader's sectors after its
// first, with segments, ended by a zero entry. Reports "stage2(%s)". -1 with
// "IMAGE TOO LARGE! p=0x%x" when the runs don't fit the room (23 runs), or
// for a loader shorter than a sector.
int configure_stage2(FileBytes& loader, const std::vector<SectorRun>& runs, Report& report);

// The automatic-removal flag set to 0. -1 for a loader too short to hold it.
int clear_auto_removal_flag(FileBytes& loader);

// Image sector table: one absolute LBA per image sector, at most 5,760,
// ended by 0. Reports "disk image(%s)". -1 for a loader too short for the
// table window.
int configure_disk_image(FileBytes& loader, const std::vector<SectorRun>& runs, Report& report);

// Drive geometry block chosen by the image's size from the table of floppy
// formats (boot/floppy_formats.def). Reports "disk image size %uk"; -1 with
// the refusal line for a size of no format, or for a loader too short for
// the block.
int patch_disk_geometry(std::uint64_t image_size, FileBytes& loader, Report& report);

// CRC-32 (IEEE 802.3) of `length` bytes, as the loader computes it.
std::uint32_t crc32_of(const unsigned char* bytes, std::size_t length);

// The image check: the CRC-32 of the image's bytes and the flag that makes
// the loader compare it with what it loads, before it boots the image.
// Reports "image check: CRC-32 %08X stored"; -1 (nothing written) for a loader
// too short to hold the block.
int store_image_check(FileBytes& loader, const FileBytes& image, Report& report);

// Whether the bytes are a boot record of ours: at least a sector, with the
// version word and the boot signature. 0, or -1 after reporting
// "bad stage1 signature".
int check_stage1(const FileBytes& record, Report& report);

// Whether the bytes are the loader: its size and the signatures of its
// image header, resident part and saved boot record. 0, or -1 after
// reporting which is wrong, naming the file as `name`.
int check_loader(const FileBytes& loader, const std::string& name, Report& report);

// Whether an image of `size` bytes can be used (its size is one of the
// floppy formats'): 0, or -1 after reporting why ("disk image size %uk" and
// the refusal line). Writes nothing.
int check_image_size(std::uint64_t size, Report& report);

// Whether the image's bytes agree with the geometry its size gives: when its
// first sector holds a FAT boot sector's parameters, their sectors per track
// and heads must be the format's, or the image's own code would read its
// sectors elsewhere than the emulated drive keeps them. 0 (also for boot
// code without such parameters), or -1 after reporting the disagreement (or
// the size refusal for a size of no format).
int check_image_boot_sector(const FileBytes& image, Report& report);

// Writes `length` bytes at `offset` of a file held in memory; -1 (nothing
// written) unless the whole patch lies inside the file: a patch never
// lengthens a file.
int patch_file(FileBytes& file, std::size_t offset, std::size_t length, const unsigned char* bytes);
