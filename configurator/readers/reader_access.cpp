#include "reader_access.h"

#include "device.h"

int current_fd = -1;
unsigned char* grub_scratch_mem = nullptr;
read_hook_fn read_hook = nullptr;
read_hook_fn read_hook_armed = nullptr;

int dev_read(std::int32_t sector, std::int32_t byte_offset, std::int32_t byte_count, void* buffer) {
    const int result = win32_readsector(current_fd, buffer, sector, byte_offset, byte_count);
    if (read_hook != nullptr && read_hook_armed != nullptr) read_hook(sector, byte_offset, byte_count);
    return result;
}
