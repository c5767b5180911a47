// The device layer's system calls on Linux, so that the configurator runs
// natively and the whole install can be tried on real file systems here.
// Names:
//   (hdN,M)  partition M of disk N, M as Windows counts it (mbr_layout.h);
//   (hdN)    the whole disk N (disk numbering: linux_volumes.cpp);
//   a block device path: the volume itself, like a drive letter on Windows
//            (the blocklist builder passes the device of a path's mount);
//   anything else: a plain file. Linux has no drive letters, so "c:" is
//            just a file name here.
// Every descriptor is opened for reading only. Failures are told in Linux
// terms: errno texts, mounts and block devices.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cause_lines.h"
#include "device.h"
#include "device_system.h"
#include "disk_units.h"
#include "linux_volumes.h"
#include "mbr_layout.h"
#include "win9x_device.h"

namespace {

bool read_fully(int handle, void* buffer, std::size_t size, std::uint64_t at, std::size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t n = ::pread(handle, static_cast<char*>(buffer) + got, size - got, static_cast<off_t>(at + got));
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
            return read_fully(handle, sector, SECTOR_BYTES, static_cast<std::uint64_t>(lba) * SECTOR_BYTES, got) && got == SECTOR_BYTES;
        },
        entries);
}

// fail_with: errno value, source line, operation, detail, reason, report ->
// the error line for `error` and the reason in the report. Always false.
bool fail_with(int error, int line, const char* function, const std::string& detail, const std::string& reason,
               Report& report) {
    errno = error;
    report_device_error(line, function, detail.c_str(), report);
    report.set_reason(reason);
    return false;
}

std::string opened_as(const char* name) {
    return device_system::failed((std::string(device_system::error_words.open) + "(" + name + ")").c_str());
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string not_on_a_block_device(const std::string& folder, const MountPlace& place) {
    return "the folder " + folder + " is on " + (place.type.empty() ? place.source : place.type) +
           ", not on a block device";
}

std::string disk_names(const std::vector<std::string>& disks) {
    std::string text;
    for (const std::string& disk : disks) text += (text.empty() ? "" : ", ") + disk;
    return text.empty() ? "none" : text;
}

// No Windows 9x here: vwin32 is never there.
int never() { return 0; }
std::intptr_t no_vwin32() { return 0; }
int no_call(std::intptr_t, std::uint32_t, DiocRegisters*) { return 0; }
int no_close(std::intptr_t) { return 0; }
std::uint32_t low_bits(const void* address) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address)); }

const Vwin32Port linux_port{never, no_vwin32, no_call, no_close, low_bits};

}  // namespace

const Vwin32Port& platform_vwin32_port() { return linux_port; }

namespace device_system {

const ErrorWords error_words = {"linux", "open", "lseek", "read", "close"};


void set_error(Error error) {
    switch (error) {
    case Error::bad_handle: errno = EBADF; break;
    case Error::bad_parameter: errno = EINVAL; break;
    case Error::no_memory: errno = ENOMEM; break;
    case Error::too_many_open: errno = EMFILE; break;
    }
}

// Reads say where they read (pread), so positioning is only checked, as
// lseek would check it, without a system call per read.
bool seek(std::intptr_t handle, std::uint64_t at) {
    if (handle < 0) errno = EBADF;
    else if (at > static_cast<std::uint64_t>(INT64_MAX)) errno = EINVAL;
    return handle >= 0 && at <= static_cast<std::uint64_t>(INT64_MAX);
}

bool read_at(std::intptr_t handle, std::uint64_t at, void* buffer, std::size_t size, std::size_t& got) {
    return read_fully(static_cast<int>(handle), buffer, size, at, got);
}

bool close(std::intptr_t handle) { return ::close(static_cast<int>(handle)) == 0; }

std::string error_text() { return std::strerror(errno); }

bool open_name(const char* name, fd_slot& slot, Report& report) {
    int disk = 0, part = 0;
    const int numbers = std::sscanf(name, "(hd%d,%d)", &disk, &part);
    int handle = -1;
    std::uint64_t start = 0;

    if (numbers >= 1) {
        const std::vector<std::string> disks = disk_list();
        if (disk < 0 || static_cast<std::size_t>(disk) >= disks.size())
            return fail_with(ENODEV, __LINE__, "win32_open", opened_as(name),
                             std::string("there is no disk ") + name + "; the disks are " + disk_names(disks), report);
        const std::string& path = disks[static_cast<std::size_t>(disk)];
        handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (handle < 0)
            return fail_with(errno, __LINE__, "win32_open", opened_as(path.c_str()),
                             "can't open the disk " + path + ": " + std::strerror(errno), report);
        if (numbers == 2) {
            std::vector<LayoutEntry> entries;
            if (!read_layout(handle, entries)) {
                const int error = errno;
                ::close(handle);
                return fail_with(error, __LINE__, "win32_open", cause::IOCTL_FAILED,
                                 "can't read the partition table of " + path + ": " + std::strerror(error), report);
            }
            // An empty slot opens, as Windows lists it: at the disk's start.
            if (part < 0 || static_cast<std::size_t>(part) >= entries.size()) {
                ::close(handle);
                // Said without a line break, as Windows says it.
                report.add(Stream::out,
                           "partition " + std::to_string(part) + " not found on drive " + std::to_string(disk));
                report.set_reason("partition " + std::to_string(part) + " not found on drive " + std::to_string(disk) +
                                  " (" + path + ")");
                return false;
            }
            start = static_cast<std::uint64_t>(entries[static_cast<std::size_t>(part)].start);
        }
    } else {
        handle = ::open(name, O_RDONLY | O_CLOEXEC);
        if (handle < 0)
            return fail_with(errno, __LINE__, "win32_open", opened_as(name),
                             std::string("can't open ") + name + ": " + std::strerror(errno), report);
        struct stat st;
        if (::fstat(handle, &st) != 0) {
            const int error = errno;
            ::close(handle);
            return fail_with(error, __LINE__, "win32_open", cause::IOCTL_FAILED,
                             std::string("can't examine ") + name + ": " + std::strerror(error), report);
        }
        if (S_ISDIR(st.st_mode)) {
            // The mount point of a file system that has no block device, as
            // the blocklist builder names it, or any other folder.
            ::close(handle);
            MountPlace place;
            const bool mount_point = find_mount(name, place) && place.inner == "/";
            return fail_with(ENOTBLK, __LINE__, "win32_open", opened_as(name),
                             mount_point ? not_on_a_block_device(name, place)
                                         : std::string(name) + " is a folder, not a file or a block device", report);
        }
        if (S_ISBLK(st.st_mode)) {
            VolumeInfo volume;
            if (!volume_info(st.st_rdev, volume)) {
                ::close(handle);
                return fail_with(ENOTTY, __LINE__, "win32_open", cause::IOCTL_FAILED,
                                 std::string("where ") + name + " lies on its disk can't be read from sysfs", report);
            }
            start = static_cast<std::uint64_t>(volume.start);
            slot.volume_relative = 1;
        } else {
        }
    }
    slot.handle = handle;
    slot.start_offset = start;
    return true;
}

}  // namespace device_system


bool logical_to_physical(const char* path, int* disk, int* partition, Report& report) {
    report.clear_reason();
    if (path[0] == '(') return parse_disk_name(path, disk, partition, report);

    MountPlace place;
    if (!find_mount(path, place))
        return fail_with(ENOENT, __LINE__, "logical_to_physical", opened_as(path),
                         std::string("no mounted file system holds ") + path, report);
    struct stat st;
    if (::stat(place.source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return fail_with(ENOTBLK, __LINE__, "logical_to_physical", opened_as(path),
                         not_on_a_block_device(folder_of(path), place), report);
    VolumeInfo volume;
    if (!volume_info(st.st_rdev, volume))
        return fail_with(ENOTTY, __LINE__, "logical_to_physical", cause::IOCTL_FAILED,
                         "where " + place.source + " lies on its disk can't be read from sysfs", report);

    const std::vector<std::string> disks = disk_list();
    for (std::size_t n = 0; n < disks.size(); ++n) {
        DiskKey key;
        if (!disk_key_of(disks[n], key) || !(key == volume.disk)) continue;
        const int handle = ::open(disks[n].c_str(), O_RDONLY | O_CLOEXEC);
        if (handle < 0) continue;
        std::vector<LayoutEntry> entries;
        const bool read = read_layout(handle, entries);
        const int error = errno;
        ::close(handle);
        if (!read)
            return fail_with(error, __LINE__, "logical_to_physical", cause::IOCTL_FAILED,
                             "can't read the partition table of " + disks[n] + ": " + std::strerror(error), report);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].start == volume.start && entries[i].length == volume.length) {
                *disk = static_cast<int>(n);
                *partition = static_cast<int>(i);
                return true;
            }
        }
        report.set_reason(place.source + " is not a partition in the partition table of " + disks[n]);
        return false;
    }
    report.set_reason("the disk holding " + place.source + " is not among the disks (" + disk_names(disks) +
                      "); ZENTRIX_DISKS names them");
    return false;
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

bool flush_file(const char* path, std::string& reason) {
    // A path that can't be opened has nothing this process wrote to flush;
    // whoever reads it next finds out why.
    const int handle = ::open(path, O_RDONLY | O_CLOEXEC);
    if (handle < 0) return true;
    const bool done = flush_open_file(handle, path, reason);
    ::close(handle);
    return done;
}

bool flush_open_file(int descriptor, const char*, std::string& reason) {
    // The file's data and records first, then whatever else its file system
    // still holds (a FUSE driver's own caches reach the device only so).
    if (::fsync(descriptor) != 0) {
        reason = std::string("fsync failed: ") + std::strerror(errno);
        return false;
    }
    if (::syncfs(descriptor) != 0) {
        reason = std::string("syncfs failed: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void* page_alloc(std::size_t size) {
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void page_free(void* block, std::size_t size) {
    if (block != nullptr) ::munmap(block, size);
}
