// How the file-system readers reach the volume: one read function and the
// process-wide variables that the blocklist builder and the readers share.
#pragma once

#include <cstdint>

using read_hook_fn = void (*)(std::int32_t sector, std::int32_t byte_offset, std::int32_t byte_count);

extern int current_fd;                 // the volume dev_read reads
extern unsigned char* grub_scratch_mem;  // the readers' working memory, 2,949,120 bytes
extern read_hook_fn read_hook;         // installed for one whole-file read
extern read_hook_fn read_hook_armed;   // set by a reader around each read of file data

constexpr std::int32_t GRUB_SCRATCH_SIZE = 2949120;

// Reads byte_count bytes from byte_offset past the start of a volume-relative
// sector; 1 on success, 0 on failure. Reports the read to the hook when both
// hook variables are set, whether or not it succeeded.
int dev_read(std::int32_t sector, std::int32_t byte_offset, std::int32_t byte_count, void* buffer);
