// The configurator's read-only device layer: disks, partitions, volumes and
// plain files opened under small descriptors (1 to 64; -1 is failure).
//
// What is the same on every platform lives once: the descriptor table
// (device_slots.*), the arithmetic of sector spans (sector_span.*), the
// descriptor calls built on them (device_io.cpp) and the Windows 9x branch
// through vwin32 (win9x_device.*). The platform files hold only the system
// calls (device_system.h) and the platform's mapping of names to volumes:
// win32_device.cpp on Windows; linux_device.cpp, linux_volumes.cpp and
// mbr_layout.cpp on Linux.
//
// The layer never prints and keeps no failure of its own: every call is
// handed the caller's report, and a failure leaves its reason there
// (report.reason(), one line in the platform's own terms: Linux errno texts
// and mounts) and its error line ("module(line):operation<TAB>system text
// detail", operations named as the Windows layer names them: win32_open,
// win32_lseek, win32_read, win32_readsector, win32_close) among the
// report's lines, in order with the caller's own.
//
// Paths arrive as UTF-8. Sector numbers are unsigned 32-bit: that is what
// the boot files hold, so a volume starting at or past sector 2^32 can't be
// opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "report.h"

// logical_to_physical: path, report -> true with the BIOS disk and partition
// numbers (hdN,M) of the volume holding `path`; "(hdN,M)" and "(hdN)"
// (partition -1) map without opening anything. False with the reason in
// the report (cleared first).
[[nodiscard]] bool logical_to_physical(const char* path, int* disk, int* partition, Report& report);

// Opens a device name for reading: "(hdN,M)", "(hdN)", a volume (a drive
// letter with colon on Windows, a block device on Linux) or a plain file.
// The descriptor, or -1 with the reason in the report (cleared first).
int device_open(const char* name, Report& report);
// Sets the descriptor's position to `offset` bytes from the start of its
// partition or volume. The new absolute position, or -1 with the reason in
// the report.
std::int64_t device_seek(int fd, std::int64_t offset, Report& report);
// Reads `count` bytes from the position through whole aligned sectors.
// The bytes delivered (past the end of a file: the rest zeros), or -1 with
// the reason in the report.
std::int64_t device_read(int fd, void* buffer, std::int64_t count, Report& report);
// Reads `byte_count` bytes from `byte_offset` past the start of the
// partition-relative `sector` (the offset may exceed 511). True, or false
// with the reason in the report; a negative offset or count is a failed read.
[[nodiscard]] bool device_read_sectors(int fd, void* buffer, std::uint32_t sector, std::int32_t byte_offset,
                                       std::int32_t byte_count, Report& report);
// Closes the descriptor; the slot is free afterwards whatever happens. True,
// or false with the reason in the report.
bool device_close(int fd, Report& report);
// Start sector of the descriptor's partition or volume on its disk; 0 for a
// plain file, a whole disk or an unknown descriptor.
std::uint32_t device_part_start(int fd);

// volume_unopened: a volume's name, the report of the device_open that
// failed -> the line that says it can't be opened, with the report's reason
// when there is one. Never fails.
std::string volume_unopened(const std::string& volume, const Report& report);

// is_win9x: () -> whether this is Windows 95, 98 or Me (win9x_device.h).
bool is_win9x();

// What the blocklist builder needs besides descriptors.

// Splits a full path into the device name of the volume that holds it and
// the path inside that volume. Windows: "c:/boot/x.dsk" gives "c:" and
// "/boot/x.dsk"; false for a path without a drive letter. Linux: the mount
// that holds the path names the volume (see linux_volumes.cpp).
bool split_volume_path(const char* path, std::string& device, std::string& inner);

// Writes the file's cached data and records to its volume, so that raw
// sector reads of the volume see what was just written. True when done;
// false with the system's reason in `reason` when the system reports that
// it could not (the data may then be in a cache only). A path that can't be
// opened is left alone (true): its next reader says why. On Windows, where
// neither the volume nor the file can be opened for it (no administrator
// rights and a file held by this process), nothing is flushed and the
// answer is true: the holder flushes through its own handle.
bool flush_file(const char* path, std::string& reason);
// The same for a file this process has open (Linux: the descriptor it wrote
// through), flushed through `descriptor` with no new lookup of `path`,
// which names the file. True when done; false with the system's reason.
bool flush_open_file(int descriptor, const char* path, std::string& reason);

// Zero-filled, page-aligned memory from the system, or null.
void* page_alloc(std::size_t size);
void page_free(void* block, std::size_t size);
