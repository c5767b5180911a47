// The device layer on Windows. Placeholder until the Windows layer lands:
// every open fails.
#include <cstdio>

#include "device.h"

int is_win9x() { return 0; }
void win32_trace(const char*, ...) {}
int report_win32_error(const char* module, int line, const char* function, const char* detail) {
    std::printf("%s(%d):%s\t%s\n", module, line, function, detail);
    return 0;
}
int logical_to_physical(const char*, int*, int*) { return 0; }
int win32_open(const char*) { return -1; }
std::int64_t win32_lseek(int, std::int64_t) { return -1; }
std::int64_t win32_read(int, void*, std::int64_t) { return -1; }
int win32_readsector(int, void*, std::int32_t, std::int32_t, std::int32_t) { return 0; }
int win32_close(int) { return -1; }
std::int32_t win32_part_start(int) { return 0; }
