// Stand-in for the FAT and NTFS readers while they are not part of the
// build: every volume is refused, so every blocklist comes out empty.
#include "fs_readers.h"

std::int32_t file_pos = 0;
std::int32_t file_size = 0;
int fs_error = 0;

int fat_mount() { return 0; }
int fat_open(char*) { return 0; }
int fat_read(char*, int) { return 0; }
int ntfs_mount() { return 0; }
int ntfs_open(char*) { return 0; }
int ntfs_read(char*, int) { return 0; }
