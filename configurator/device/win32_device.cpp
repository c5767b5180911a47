// The device layer on Windows NT, 2000 and XP: physical drives, partitions
// reached through them, volumes named by drive letter, and plain files, all
// opened for reading only. Raw disks and volumes transfer whole aligned
// sectors into aligned memory, so every read goes through a page-aligned
// bounce buffer covering the sectors around the request.
#include <windows.h>
#include <winioctl.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "device.h"

namespace {

constexpr int SECTOR = 512;
constexpr int SLOTS = 65;  // slot 0 is never handed out
constexpr DWORD LAYOUT_BUFFER = 10240;
constexpr DWORD OPEN_ATTRIBUTES = FILE_ATTRIBUTE_SYSTEM;
// Physical drive numbers may have gaps (a removed USB disk keeps its
// number's neighbours), so the scan for a volume's disk skips numbers that
// can't be opened and gives up after this many in a row.
constexpr int MAX_UNOPENABLE_DRIVES_IN_A_ROW = 16;

struct fd_slot {
    HANDLE handle = nullptr;  // null = free
    LONGLONG start_offset = 0;
    LONGLONG position = 0;
    int volume_relative = 0;
    int dos_drive = 0;
};

fd_slot fd_table[SLOTS];

fd_slot* slot_of(int fd) { return fd >= 1 && fd < SLOTS ? &fd_table[fd] : nullptr; }

HANDLE open_device(const char* path, DWORD attributes) {
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, attributes, nullptr);
}

std::string opened_as(const char* name) { return std::string("CreateFile(") + name + ") failed"; }

bool partition_info(HANDLE h, PARTITION_INFORMATION& info) {
    DWORD got = 0;
    return DeviceIoControl(h, IOCTL_DISK_GET_PARTITION_INFO, nullptr, 0, &info, sizeof info, &got, nullptr) != 0;
}

// The drive layout in a buffer of the size the system is asked to fill.
struct DriveLayout {
    union {
        DRIVE_LAYOUT_INFORMATION info;
        unsigned char bytes[LAYOUT_BUFFER];
    };
    DWORD count() const {
        const DWORD room = (LAYOUT_BUFFER - offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry)) / sizeof(PARTITION_INFORMATION);
        return info.PartitionCount < room ? info.PartitionCount : room;
    }
};

bool drive_layout(HANDLE h, DriveLayout& layout) {
    DWORD got = 0;
    std::memset(layout.bytes, 0, sizeof layout.bytes);
    return DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, layout.bytes, LAYOUT_BUFFER, &got, nullptr) != 0;
}

}  // namespace

int is_win9x() {
    OSVERSIONINFOA version;
    std::memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;  // 148
    GetVersionExA(&version);
    return version.dwPlatformId != VER_PLATFORM_WIN32_NT;
}

void win32_trace(const char*, ...) {}

int report_win32_error(const char* module, int line, const char* function, const char* detail) {
    const DWORD error = GetLastError();
    char text[1024];
    std::memset(text, 0, sizeof text);
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, error, 0, text, sizeof text, nullptr) == 0)
        std::snprintf(text, sizeof text, "HRESULT 0x%lx", static_cast<unsigned long>(error));
    std::printf("%s(%d):%s\t%s %s\n", module, line, function, text, detail);
    return 0;
}

int logical_to_physical(const char* path, int* disk, int* partition) {
    if (path[0] == '(') {
        const int n = std::sscanf(path, "(hd%d,%d)", disk, partition);
        if (n < 1) return 0;
        if (n == 1) *partition = -1;
        return 1;
    }

    char volume_name[16];
    std::snprintf(volume_name, sizeof volume_name, "\\\\.\\%.2s", path);
    HANDLE volume = open_device(volume_name, OPEN_ATTRIBUTES);
    if (volume == INVALID_HANDLE_VALUE) {
        report_win32_error("win32", __LINE__, "logical_to_physical", opened_as(path).c_str());
        return 0;
    }
    PARTITION_INFORMATION info;
    if (!partition_info(volume, info)) {
        report_win32_error("win32", __LINE__, "logical_to_physical", "ioctl failed");
        CloseHandle(volume);
        return 0;
    }
    CloseHandle(volume);

    static DriveLayout layout;
    int unopenable = 0;
    for (int n = 0; unopenable < MAX_UNOPENABLE_DRIVES_IN_A_ROW; ++n) {
        char drive_name[32];
        std::snprintf(drive_name, sizeof drive_name, "\\\\.\\PhysicalDrive%d", n);
        HANDLE drive = open_device(drive_name, OPEN_ATTRIBUTES);
        if (drive == INVALID_HANDLE_VALUE) {
            win32_trace("Can't open %s", drive_name);
            ++unopenable;
            continue;
        }
        unopenable = 0;
        if (!drive_layout(drive, layout)) {
            report_win32_error("win32", __LINE__, "logical_to_physical", "ioctl failed");
            CloseHandle(drive);
            return 0;
        }
        for (DWORD i = 0; i < layout.count(); ++i) {
            const PARTITION_INFORMATION& entry = layout.info.PartitionEntry[i];
            if (entry.StartingOffset.QuadPart == info.StartingOffset.QuadPart &&
                entry.PartitionLength.QuadPart == info.PartitionLength.QuadPart) {
                CloseHandle(drive);
                *disk = n;
                *partition = static_cast<int>(i);
                win32_trace("file/device %s is on (hd%d,%d)\n", path, *disk, *partition);
                return 1;
            }
        }
        CloseHandle(drive);
    }
    return 0;
}

int win32_open(const char* name) {
    int fd = 1;
    while (fd < SLOTS && fd_table[fd].handle != nullptr) ++fd;
    if (fd == SLOTS) {
        report_win32_error("win32", __LINE__, "win32_open", "too many open files");
        return -1;
    }
    fd_slot& slot = fd_table[fd];
    slot.volume_relative = 0;
    slot.dos_drive = 0;

    int disk = 0, part = 0;
    const int numbers = std::sscanf(name, "(hd%d,%d)", &disk, &part);
    const bool lettered = name[0] != '\0' && name[1] == ':';
    // A: and B: are floppies: no partition information to ask.
    const int letter = lettered ? std::toupper(static_cast<unsigned char>(name[0])) - 'A' : -1;
    const bool floppy = letter == 0 || letter == 1;

    HANDLE handle = INVALID_HANDLE_VALUE;
    LONGLONG start = 0;
    if (numbers <= 0 && !lettered) {
        win32_trace("win32_open(%s) -> file\n", name);
        handle = open_device(name, 0);
        if (handle == INVALID_HANDLE_VALUE) {
            report_win32_error("win32", __LINE__, "win32_open", opened_as(name).c_str());
            return -1;
        }
        BY_HANDLE_FILE_INFORMATION file_info;
        if (!GetFileInformationByHandle(handle, &file_info)) {
            report_win32_error("win32", __LINE__, "win32_open", "ioctl failed");
            CloseHandle(handle);
            return -1;
        }
    } else {
        // Windows 95, 98 and Me reach volumes only through vwin32, which
        // this configurator does not offer: every device there fails.
        if (is_win9x()) return -1;
        char path[64];
        if (lettered) {
            std::snprintf(path, sizeof path, "\\\\.\\%.2s", name);
            win32_trace("win32_open(%s) -> drive %s", name, path);
        } else {
            std::snprintf(path, sizeof path, "\\\\.\\PhysicalDrive%d", disk);
            if (numbers == 2) win32_trace("win32_open(%s) -> drive %d, part %d\n", name, disk, part);
            else win32_trace("win32_open(%s) -> drive %d\n", name, disk);
        }
        handle = open_device(path, OPEN_ATTRIBUTES);
        if (handle == INVALID_HANDLE_VALUE) {
            report_win32_error("win32", __LINE__, "win32_open", opened_as(path).c_str());
            return -1;
        }
        if (lettered && !floppy) {
            win32_trace("win32_open(%s) -> getting partition information", name);
            PARTITION_INFORMATION info;
            if (!partition_info(handle, info)) {
                report_win32_error("win32", __LINE__, "win32_open", "ioctl failed");
                CloseHandle(handle);
                return -1;
            }
            start = info.StartingOffset.QuadPart;
            slot.volume_relative = 1;
        } else if (lettered) {
            slot.volume_relative = 1;
        } else if (numbers == 2) {
            static DriveLayout layout;
            if (!drive_layout(handle, layout)) {
                report_win32_error("win32", __LINE__, "win32_open", "ioctl failed");
                CloseHandle(handle);
                return -1;
            }
            if (static_cast<unsigned>(part) >= layout.count()) {
                std::printf("partition %d not found on drive %d", part, disk);
                CloseHandle(handle);
                return -1;
            }
            start = layout.info.PartitionEntry[part].StartingOffset.QuadPart;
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
        SetLastError(ERROR_INVALID_HANDLE);
        report_win32_error("win32", __LINE__, "win32_lseek", "SetFilePointer failed");
        return -1;
    }
    LARGE_INTEGER distance;
    distance.QuadPart = offset + (s->volume_relative ? 0 : s->start_offset);
    win32_trace("win32_seek SetFilePointer(%lx:%lx)\n", distance.HighPart, distance.LowPart);
    LONG high = distance.HighPart;
    SetLastError(NO_ERROR);
    const DWORD low = SetFilePointer(s->handle, static_cast<LONG>(distance.LowPart), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
        report_win32_error("win32", __LINE__, "win32_lseek", "SetFilePointer failed");
        s->position = -1;
        return -1;
    }
    LARGE_INTEGER now;
    now.LowPart = low;
    now.HighPart = high;
    s->position = now.QuadPart;
    win32_trace("win32_seek final(%llx)\n", static_cast<unsigned long long>(s->position));
    return s->position;
}

std::int64_t win32_read(int fd, void* buffer, std::int64_t count) {
    fd_slot* s = slot_of(fd);
    if (count == 0) return 0;
    if (s == nullptr || s->handle == nullptr || count < 0 || s->position < 0) {
        SetLastError(s == nullptr || s->handle == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        report_win32_error("win32", __LINE__, "win32_read", "ReadFile failed");
        return -1;
    }
    const LONGLONG head = s->position % SECTOR;
    const LONGLONG aligned = s->position - head;
    const LONGLONG span = ((head + count - 1) | (SECTOR - 1)) + 1;
    win32_trace("win32_read(fd=%d,b=%p,count=0x%llx)->(%llx+%llx:%llx)\n", fd, buffer, count, aligned, head, span);
    if (span > 0x7fffffffLL) return -1;  // ReadFile moves at most 2 GB at once
    void* bounce = page_alloc(static_cast<std::size_t>(span));
    if (bounce == nullptr) return -1;

    LARGE_INTEGER at;
    at.QuadPart = aligned;
    LONG high = at.HighPart;
    SetLastError(NO_ERROR);
    win32_trace("set SetFilePointerEx(%llx)\n", static_cast<unsigned long long>(aligned));
    const DWORD low = SetFilePointer(s->handle, static_cast<LONG>(at.LowPart), &high, FILE_BEGIN);
    DWORD got = 0;
    bool read = !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
    if (read) read = ReadFile(s->handle, bounce, static_cast<DWORD>(span), &got, nullptr) != 0;
    if (read) std::memcpy(buffer, static_cast<char*>(bounce) + head, static_cast<std::size_t>(count));
    const DWORD error = GetLastError();
    page_free(bounce, static_cast<std::size_t>(span));
    s->position = aligned;
    if (!read) {
        SetLastError(error);
        report_win32_error("win32", __LINE__, "win32_read", "ReadFile failed");
        return -1;
    }
    // Only what was really read from the request on counts, not the span's
    // head nor the zeros past the end of a file.
    const LONGLONG delivered = static_cast<LONGLONG>(got) - head;
    return delivered < 0 ? 0 : (delivered < count ? delivered : count);
}

int win32_close(int fd) {
    win32_trace("win32_close(%d)\n", fd);
    fd_slot* s = slot_of(fd);
    HANDLE handle = s != nullptr ? s->handle : nullptr;
    if (s != nullptr) s->handle = nullptr;
    if (handle == nullptr) SetLastError(ERROR_INVALID_HANDLE);
    if (handle == nullptr || !CloseHandle(handle)) {
        report_win32_error("win32", __LINE__, "win32_close", "CloseHandle failed");
        return -1;
    }
    return 0;
}

std::int32_t win32_part_start(int fd) {
    fd_slot* s = slot_of(fd);
    return s != nullptr ? static_cast<std::int32_t>(s->start_offset / SECTOR) : 0;
}

bool split_volume_path(const char* path, std::string& device, std::string& inner) {
    if (path[0] == '\0' || path[1] != ':') return false;
    device.assign(path, 2);
    inner = path + 2;
    return true;
}

void flush_file(const char* path) {
    // Paths are UTF-8 inside the configurator.
    const int n = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
    if (n <= 0) return;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path, -1, &wide[0], n);
    // The volume first: a volume handle flushes every file on it and the
    // volume's own records (directory, allocation), and needs no write
    // access to the file, which may be the image, only ever read.
    wchar_t root[MAX_PATH];
    if (GetVolumePathNameW(wide.c_str(), root, MAX_PATH)) {
        std::wstring volume = root;
        if (!volume.empty() && volume.back() == L'\\') volume.pop_back();
        if (volume.size() == 2 && volume[1] == L':') {
            HANDLE v = CreateFileW((L"\\\\.\\" + volume).c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
            if (v != INVALID_HANDLE_VALUE) {
                const BOOL flushed = FlushFileBuffers(v);
                CloseHandle(v);
                if (flushed) return;
            }
        }
    }
    // Where the volume can't be opened, the file itself: FlushFileBuffers
    // needs write access to it, though nothing is written.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    FlushFileBuffers(h);
    CloseHandle(h);
}

void* page_alloc(std::size_t size) { return VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE); }

void page_free(void* block, std::size_t) {
    if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}
