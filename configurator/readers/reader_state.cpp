// The state that every file-system reader shares with the blocklist builder.
#include "fs_readers.h"

std::int32_t file_pos = 0;
std::int32_t file_size = 0;
int fs_error = 0;
