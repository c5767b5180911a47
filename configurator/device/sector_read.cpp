// Sector-and-offset reads, the same on every platform: they position and
// read through the platform's device layer.
#include "device.h"

int win32_readsector(int fd, void* buffer, std::int32_t sector, std::int32_t byte_offset, std::int32_t byte_count) {
    if (is_win9x()) return 0;  // no vwin32 path in this configurator
    win32_trace("win32_readsector(%d) %ld:%ld:%ld\n", fd, static_cast<long>(sector), static_cast<long>(byte_offset),
                static_cast<long>(byte_count));
    if (win32_lseek(fd, static_cast<std::int64_t>(sector) * 512 + byte_offset) < 0) {
        report_win32_error("win32", __LINE__, "win32_readsector", "lseek failed");
        return 0;
    }
    return win32_read(fd, buffer, byte_count) < 0 ? 0 : 1;
}
