// The device layer on Linux, so that the configurator runs natively and the
// whole install can be tried on real file systems here. Names:
//   (hdN,M)  partition M of disk N, M as Windows counts it (mbr_layout.h);
//   (hdN)    the whole disk N (disk numbering: linux_volumes.cpp);
//   a block device path: the volume itself, like a drive letter on Windows
//            (the blocklist builder passes the device of a path's mount);
//   anything else: a plain file. Linux has no drive letters, so "c:" is
//            just a file name here.
// Every descriptor is opened for reading only.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "device.h"
#include "linux_volumes.h"
#include "mbr_layout.h"

namespace {

constexpr int SECTOR = 512;
constexpr int SLOTS = 65;  // slot 0 is never handed out

struct fd_slot {
    int handle = -1;  // -1 = free
    std::int64_t start_offset = 0;
    std::int64_t position = 0;
    int volume_relative = 0;
};

fd_slot fd_table[SLOTS];

fd_slot* slot_of(int fd) { return fd >= 1 && fd < SLOTS ? &fd_table[fd] : nullptr; }

bool read_fully(int handle, void* buffer, std::size_t size, std::int64_t at, std::size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t n = ::pread(handle, static_cast<char*>(buffer) + got, size - got, at + static_cast<std::int64_t>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool read_layout(int handle, std::vector<LayoutEntry>& entries) {
    return read_mbr_layout(
        [handle](std::int64_t lba, unsigned char* sector) {
            std::size_t got = 0;
            return read_fully(handle, sector, SECTOR, lba * SECTOR, got) && got == SECTOR;
        },
        entries);
}

// One bounce buffer, kept and grown as needed: Linux reads need no aligned
// memory, and a map and unmap per read would cost more than the read.
char* bounce_buffer(std::size_t size) {
    static char* block = nullptr;
    static std::size_t room = 0;
    if (size > room) {
        page_free(block, room);
        room = 0;
        block = static_cast<char*>(page_alloc(size));
        if (block == nullptr) return nullptr;
        room = size;
    }
    return block;
}

int fail_with(int error, int line, const char* function, const std::string& detail) {
    errno = error;
    return report_win32_error("win32", line, function, detail.c_str());
}

std::string opened_as(const char* name) { return std::string("CreateFile(") + name + ") failed"; }

}  // namespace

int is_win9x() { return 0; }

void win32_trace(const char*, ...) {}

// The system text stands on the line of the error, with its own line end as
// on Windows, so the detail follows on the next line.
int report_win32_error(const char* module, int line, const char* function, const char* detail) {
    const int error = errno;
    std::printf("%s(%d):%s\t%s\n %s\n", module, line, function, std::strerror(error), detail);
    return 0;
}

int logical_to_physical(const char* path, int* disk, int* partition) {
    if (path[0] == '(') {
        const int n = std::sscanf(path, "(hd%d,%d)", disk, partition);
        if (n < 1) return 0;
        if (n == 1) *partition = -1;
        return 1;
    }

    MountPlace place;
    struct stat st;
    if (!find_mount(path, place) || ::stat(place.source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return fail_with(ENOTBLK, __LINE__, "logical_to_physical", opened_as(path));
    VolumeInfo volume;
    if (!volume_info(st.st_rdev, volume)) return fail_with(ENOTTY, __LINE__, "logical_to_physical", "ioctl failed");

    const std::vector<std::string> disks = disk_list();
    for (std::size_t n = 0; n < disks.size(); ++n) {
        DiskKey key;
        if (!disk_key_of(disks[n], key) || !(key == volume.disk)) continue;
        const int handle = ::open(disks[n].c_str(), O_RDONLY | O_CLOEXEC);
        if (handle < 0) {
            win32_trace("Can't open %s", disks[n].c_str());
            continue;
        }
        std::vector<LayoutEntry> entries;
        const bool read = read_layout(handle, entries);
        const int error = errno;
        ::close(handle);
        if (!read) return fail_with(error, __LINE__, "logical_to_physical", "ioctl failed");
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].start == volume.start && entries[i].length == volume.length) {
                *disk = static_cast<int>(n);
                *partition = static_cast<int>(i);
                win32_trace("file/device %s is on (hd%d,%d)\n", path, *disk, *partition);
                return 1;
            }
        }
    }
    return 0;
}

int win32_open(const char* name) {
    int fd = 1;
    while (fd < SLOTS && fd_table[fd].handle != -1) ++fd;
    if (fd == SLOTS) return fail_with(EMFILE, __LINE__, "win32_open", "too many open files"), -1;
    fd_slot& slot = fd_table[fd];
    slot.volume_relative = 0;

    int disk = 0, part = 0;
    const int numbers = std::sscanf(name, "(hd%d,%d)", &disk, &part);
    int handle = -1;
    std::int64_t start = 0;

    if (numbers >= 1) {
        const std::vector<std::string> disks = disk_list();
        if (disk < 0 || static_cast<std::size_t>(disk) >= disks.size())
            return fail_with(ENODEV, __LINE__, "win32_open", opened_as(name)), -1;
        const std::string& path = disks[static_cast<std::size_t>(disk)];
        handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (handle < 0) return fail_with(errno, __LINE__, "win32_open", opened_as(path.c_str())), -1;
        if (numbers == 2) {
            std::vector<LayoutEntry> entries;
            if (!read_layout(handle, entries)) {
                const int error = errno;
                ::close(handle);
                return fail_with(error, __LINE__, "win32_open", "ioctl failed"), -1;
            }
            if (static_cast<unsigned>(part) >= entries.size()) {
                ::close(handle);
                std::printf("partition %d not found on drive %d", part, disk);
                return -1;
            }
            start = entries[static_cast<std::size_t>(part)].start;
        }
        win32_trace("win32_open(%s) -> drive %d, part %d\n", name, disk, part);
    } else {
        handle = ::open(name, O_RDONLY | O_CLOEXEC);
        if (handle < 0) return fail_with(errno, __LINE__, "win32_open", opened_as(name)), -1;
        struct stat st;
        if (::fstat(handle, &st) != 0) {
            const int error = errno;
            ::close(handle);
            return fail_with(error, __LINE__, "win32_open", "ioctl failed"), -1;
        }
        if (S_ISDIR(st.st_mode)) {
            // A mount point of a file system that has no block device.
            ::close(handle);
            return fail_with(ENOTBLK, __LINE__, "win32_open", opened_as(name)), -1;
        }
        if (S_ISBLK(st.st_mode)) {
            VolumeInfo volume;
            if (!volume_info(st.st_rdev, volume)) {
                ::close(handle);
                return fail_with(ENOTTY, __LINE__, "win32_open", "ioctl failed"), -1;
            }
            start = volume.start;
            slot.volume_relative = 1;
            win32_trace("win32_open(%s) -> drive %s", name, name);
        } else {
            win32_trace("win32_open(%s) -> file\n", name);
        }
    }

    slot.handle = handle;
    slot.start_offset = start;
    slot.position = 0;
    win32_trace("win32_open(%s) -> offset 0x%llx\n", name, static_cast<unsigned long long>(start));
    return fd;
}

std::int64_t win32_lseek(int fd, std::int64_t offset) {
    fd_slot* s = slot_of(fd);
    if (s == nullptr) {
        errno = EBADF;
        report_win32_error("win32", __LINE__, "win32_lseek", "SetFilePointer failed");
        return -1;
    }
    // Reads say where they read (pread), so positioning is only checked and
    // noted here, as lseek would check it, without a system call per read.
    const std::int64_t distance = offset + (s->volume_relative ? 0 : s->start_offset);
    if (s->handle < 0 || distance < 0) {
        errno = s->handle < 0 ? EBADF : EINVAL;
        report_win32_error("win32", __LINE__, "win32_lseek", "SetFilePointer failed");
        s->position = -1;
        return -1;
    }
    s->position = distance;
    win32_trace("win32_seek final pos(%lld)\n", static_cast<long long>(distance));
    return distance;
}

// Reads whole aligned sectors around the request, as raw disks and volumes
// demand on Windows, and copies the slice out.
std::int64_t win32_read(int fd, void* buffer, std::int64_t count) {
    fd_slot* s = slot_of(fd);
    if (count == 0) return 0;
    if (s == nullptr || s->handle < 0 || count < 0 || s->position < 0) {
        if (s == nullptr || s->handle < 0) errno = EBADF;
        else errno = EINVAL;
        report_win32_error("win32", __LINE__, "win32_read", "ReadFile failed");
        return -1;
    }
    const std::int64_t head = s->position % SECTOR;
    const std::int64_t aligned = s->position - head;
    const std::int64_t span = ((head + count - 1) | (SECTOR - 1)) + 1;
    win32_trace("win32_read(fd=%d,b=%p,count=0x%llx)->(%llx+%llx:%llx)\n", fd, buffer, count, aligned, head, span);
    char* bounce = bounce_buffer(static_cast<std::size_t>(span));
    if (bounce == nullptr) return -1;
    std::size_t got = 0;
    const bool read = read_fully(s->handle, bounce, static_cast<std::size_t>(span), aligned, got);
    const int error = errno;
    if (read) {
        // Past the end of a file the request reads as zeros.
        std::memset(bounce + got, 0, static_cast<std::size_t>(span) - got);
        std::memcpy(buffer, bounce + head, static_cast<std::size_t>(count));
    }
    s->position = aligned;
    if (!read) {
        errno = error;
        report_win32_error("win32", __LINE__, "win32_read", "ReadFile failed");
        return -1;
    }
    // Only what was really read from the request on counts, not the span's
    // head nor the zeros past the end of a file.
    const std::int64_t delivered = static_cast<std::int64_t>(got) - head;
    return delivered < 0 ? 0 : (delivered < count ? delivered : count);
}

int win32_close(int fd) {
    win32_trace("win32_close(%d)\n", fd);
    fd_slot* s = slot_of(fd);
    const int handle = s != nullptr ? s->handle : -1;
    if (s != nullptr) s->handle = -1;
    if (handle < 0 || ::close(handle) != 0) {
        if (handle < 0) errno = EBADF;
        report_win32_error("win32", __LINE__, "win32_close", "CloseHandle failed");
        return -1;
    }
    return 0;
}

std::int32_t win32_part_start(int fd) {
    fd_slot* s = slot_of(fd);
    return s != nullptr ? static_cast<std::int32_t>(s->start_offset / SECTOR) : 0;
}

// Only an absolute path names its volume, as only a path with a drive
// letter does on Windows; any other path is taken on the given device.
bool split_volume_path(const char* path, std::string& device, std::string& inner) {
    MountPlace place;
    if (path[0] != '/' || !find_mount(path, place)) return false;
    struct stat st;
    // A mount without a block device (tmpfs, a network share) has no sectors
    // to list: its mount point is named, and opening it fails.
    const bool block = ::stat(place.source.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
    device = block ? place.source : place.mount_point;
    inner = place.inner;
    return true;
}

void flush_file(const char* path) {
    const int handle = ::open(path, O_RDONLY | O_CLOEXEC);
    if (handle < 0) return;
    // The file's data and records first, then whatever else its file system
    // still holds (a FUSE driver's own caches reach the device only so).
    ::fsync(handle);
    ::syncfs(handle);
    ::close(handle);
}

void* page_alloc(std::size_t size) {
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void page_free(void* block, std::size_t size) {
    if (block != nullptr) ::munmap(block, size);
}
