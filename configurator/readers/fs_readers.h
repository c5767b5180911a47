// The interface every file-system reader offers to the blocklist builder:
// mount the volume behind current_fd, open a file by path, read it from
// file_pos while reporting the sectors of file data to the read hook.
#pragma once

#include <cstdint>

extern std::int32_t file_pos;   // byte position in the open file
extern std::int32_t file_size;  // size of the file found by the last open
extern int fs_error;            // error code of the last failed operation

enum fs_error_code {
    FS_ERR_BAD_TYPE = 2,   // a component is not of the kind the path needs
    FS_ERR_NOT_FOUND = 15, // no entry (or stream) of that name
    FS_ERR_CORRUPT = 16,   // inconsistent structure or a fixed limit exceeded
};

// Each returns 1 / non-zero on success. The path is writable, lower case,
// '/'-separated; it ends at the first NUL or white space.
int fat_mount();
int fat_open(char* path);
int fat_read(char* buffer, int length);

int ntfs_mount();
int ntfs_open(char* path);
int ntfs_read(char* buffer, int length);
