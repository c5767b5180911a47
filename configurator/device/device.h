// The configurator's read-only device layer: disks, partitions, volumes and
// plain files opened under small descriptors (1 to 64; -1 is failure).
// The Windows layer lives in win32_*.cpp, the Linux layer, with the same
// interface, in linux_*.cpp; the build takes the one for its platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Maps the volume holding `path` to BIOS disk and partition numbers (hdN,M).
int logical_to_physical(const char* path, int* disk, int* partition);

int win32_open(const char* name);
std::int64_t win32_lseek(int fd, std::int64_t offset);
std::int64_t win32_read(int fd, void* buffer, std::int64_t count);
int win32_readsector(int fd, void* buffer, std::int32_t sector, std::int32_t byte_offset, std::int32_t byte_count);
int win32_close(int fd);
// Start sector of the descriptor's partition or volume on its disk.
std::int32_t win32_part_start(int fd);

int is_win9x();
int report_win32_error(const char* module, int line, const char* function, const char* detail);
void win32_trace(const char* format, ...);

// What the blocklist builder needs besides descriptors.

// Splits a full path into the device name of the volume that holds it and
// the path inside that volume. Windows: "c:/boot/x.dsk" gives "c:" and
// "/boot/x.dsk"; false for a path without a drive letter. Linux: the mount
// that holds the path names the volume (see linux_volumes.cpp).
bool split_volume_path(const char* path, std::string& device, std::string& inner);

// Writes the file's cached data and records to its volume, so that raw
// sector reads of the volume see what was just written. Best effort.
void flush_file(const char* path);

// Zero-filled, page-aligned memory from the system, or null.
void* page_alloc(std::size_t size);
void page_free(void* block, std::size_t size);
