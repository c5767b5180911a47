// The interface every file-system reader offers to the blocklist builder:
// mount the session's volume, open a file by path, read it from file_pos
// while reporting the sectors of file data to the session's read hook.
#pragma once

#include <cstdint>

#include "reader_access.h"

enum fs_error_code {
    FS_ERR_BAD_TYPE = 2,    // a component is not of the kind the path needs
    FS_ERR_NOT_FOUND = 15,  // no entry (or stream) of that name
    FS_ERR_CORRUPT = 16,    // inconsistent structure or a fixed limit exceeded
    FS_ERR_AMBIGUOUS = 17,  // two entries match a name, neither exactly
};

// Mount: true when the volume is of the reader's kind and usable; false
// otherwise, with a reason when the volume is of its kind but can't be used.
// Open: true with file_size set; false with fs_error and a reason. The path is
// UTF-8 and '/'-separated; components end only at '/' (NTFS: also at ':',
// which names a data stream); leading and repeated '/' are skipped; the path
// ends at NUL. The open writes into the path while it works and restores it.
// Read: bytes delivered from file_pos on, which it advances.
bool fat_mount(reader_session& s);
bool fat_open(reader_session& s, char* path);
int fat_read(reader_session& s, char* buffer, int length);

bool ntfs_mount(reader_session& s);
bool ntfs_open(reader_session& s, char* path);
int ntfs_read(reader_session& s, char* buffer, int length);
