// Finds the disk sectors of a file: opens the file's volume read-only,
// mounts a file-system reader on it and reads the file from end to end
// while a hook notes each sector of file data. The result is a blocklist
// text, runs "%d+%d" (absolute sector, count) joined by commas in file order,
// shared by every call until the next blocklist_reset.
#pragma once

#include <cstdint>

void blocklist_reset();

// The text (empty when nothing was found on that file system), or null when
// the readers' memory can't be had. `device` is used only for a path that
// names no volume of its own.
const char* ntfs_blocklist(const char* device, const char* path);
const char* fat_blocklist(const char* device, const char* path);

// Installed as read_hook during the whole-file read.
void blocklist_read_hook(std::int32_t sector, std::int32_t byte_offset, std::int32_t byte_count);
