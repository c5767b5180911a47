// The device layer on Linux, so that the configurator runs and is tested
// natively. Plain files only for now; every descriptor is read-only.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "device.h"

namespace {

// A slot is free exactly when handle is -1; start_offset and position count bytes.
struct fd_slot {
    int handle = -1;  // -1 = free
    std::int64_t start_offset = 0;
    std::int64_t position = 0;
    int volume_relative = 0;
};

// Descriptors are indexes 1 to 64, so element 0 stays unused and 0 is never a valid descriptor.
fd_slot fd_table[65];

fd_slot* slot_of(int fd) {
    if (fd < 1 || fd > 64) return nullptr;
    return &fd_table[fd];
}

}  // namespace

int is_win9x() { return 0; }

void win32_trace(const char*, ...) {}

// Reads errno, so call it straight after the failure, before another call can change it.
int report_win32_error(const char* module, int line, const char* function, const char* detail) {
    std::printf("%s(%d):%s\t%s\n %s\n", module, line, function, std::strerror(errno), detail);
    return 0;
}

// "(hd0,1)" gives disk 0, partition 1 and returns 1; "(hd0)" converts one number, so partition
// becomes -1 for the whole disk. Any other text returns 0.
int logical_to_physical(const char* path, int* disk, int* partition) {
    if (path[0] == '(') {
        int n = std::sscanf(path, "(hd%d,%d)", disk, partition);
        if (n == 1) *partition = -1;
        return n >= 1 ? 1 : 0;
    }
    return 0;
}

// Takes the lowest free slot: with 1 and 2 open, the next file gets 3.
int win32_open(const char* name) {
    int fd = 1;
    while (fd <= 64 && fd_table[fd].handle != -1) ++fd;
    if (fd > 64) {
        report_win32_error("win32", __LINE__, "win32_open", "too many open files");
        return -1;
    }
    const int handle = ::open(name, O_RDONLY | O_CLOEXEC);
    if (handle < 0) {
        char detail[300];
        std::snprintf(detail, sizeof detail, "CreateFile(%s) failed", name);
        report_win32_error("win32", __LINE__, "win32_open", detail);
        return -1;
    }
    fd_table[fd] = fd_slot{handle, 0, 0, 0};
    return fd;
}

std::int64_t win32_lseek(int fd, std::int64_t offset) {
    fd_slot* s = slot_of(fd);
    // The start is added unless the slot is volume-relative; win32_open sets it to 0, so offsets
    // count from the file's beginning.
    const std::int64_t distance = offset + (s != nullptr && !s->volume_relative ? s->start_offset : 0);
    const off_t result = s != nullptr ? ::lseek(s->handle, distance, SEEK_SET) : -1;
    if (result < 0) {
        report_win32_error("win32", __LINE__, "win32_lseek", "SetFilePointer failed");
        // A position of -1 makes later reads fail in pread until a seek succeeds, rather than read
        // from the old place.
        if (s != nullptr) s->position = -1;
        return -1;
    }
    s->position = result;
    return result;
}

std::int64_t win32_read(int fd, void* buffer, std::int64_t count) {
    fd_slot* s = slot_of(fd);
    if (s == nullptr || s->handle < 0) {
        report_win32_error("win32", __LINE__, "win32_read", "ReadFile failed");
        return -1;
    }
    // pread takes its offset from the slot, so the position set by win32_lseek decides what is
    // read.
    const ssize_t got = ::pread(s->handle, buffer, static_cast<size_t>(count), s->position);
    if (got < 0) {
        report_win32_error("win32", __LINE__, "win32_read", "ReadFile failed");
        return -1;
    }
    return got;
}

int win32_readsector(int fd, void* buffer, std::int32_t sector, std::int32_t byte_offset, std::int32_t byte_count) {
    // Widened before multiplying: sector 5000000 starts at byte 2560000000, past the 32-bit signed
    // range.
    if (win32_lseek(fd, static_cast<std::int64_t>(sector) * 512 + byte_offset) < 0) {
        report_win32_error("win32", __LINE__, "win32_readsector", "lseek failed");
        return 0;
    }
    return win32_read(fd, buffer, byte_count) < 0 ? 0 : 1;
}

int win32_close(int fd) {
    fd_slot* s = slot_of(fd);
    if (s == nullptr || s->handle < 0 || ::close(s->handle) != 0) {
        // The slot is freed even when close fails, since Linux has usually released the handle by
        // then and a retry could close another file's.
        if (s != nullptr) s->handle = -1;
        report_win32_error("win32", __LINE__, "win32_close", "CloseHandle failed");
        return -1;
    }
    s->handle = -1;
    return 0;
}

// Start in 512-byte sectors; an out-of-range descriptor also gives 0.
std::int32_t win32_part_start(int fd) {
    fd_slot* s = slot_of(fd);
    return s != nullptr ? static_cast<std::int32_t>(s->start_offset / 512) : 0;
}
