// Finds the disk sectors of a file: opens the file's volume read-only,
// mounts a file-system reader on it and reads the file from end to end
// while a hook notes each sector of file data.
//
// list_file_sectors (file_sectors.h) gives them as typed runs with a reason
// for every failure. The calls below give the same runs as a blocklist text,
// runs "%u+%u" (absolute sector, count) joined by commas in file order,
// shared by every call until the next blocklist_reset, and print their
// failures as the configurator always has.
#pragma once

#include <cstdint>

void blocklist_reset();

// The text (empty when nothing was found on that file system), or null when
// the readers' memory can't be had. `device` is used only for a path that
// names no volume of its own.
const char* ntfs_blocklist(const char* device, const char* path);
const char* fat_blocklist(const char* device, const char* path);

// The read hook of a whole-file read: adds the sectors of one read to the
// runs at `context` (a std::vector<SectorRun> of volume-relative runs),
// extending the last run when the read begins where it ends.
void blocklist_read_hook(void* context, std::uint32_t sector, std::int32_t byte_offset, std::int32_t byte_count);
