// The device layer's system calls on Windows NT, 2000 and XP: physical
// drives, partitions reached through them, volumes named by drive letter,
// and plain files, all opened for reading only. Paths arrive as UTF-8 and
// reach the system as UTF-16 through the W calls. Windows 95, 98 and Me
// read volumes through vwin32 (win9x_device.cpp); this file gives that
// branch its three system calls.
#include <windows.h>
#include <winioctl.h>

#include <cctype>
#include <cwchar>
#include <cstdio>
#include <cstring>
#include <string>

#include "cause_lines.h"
#include "device.h"
#include "device_system.h"
#include "text_codec.h"
#include "win32_disk_port.h"
#include "win9x_device.h"

namespace {

constexpr DWORD OPEN_ATTRIBUTES = FILE_ATTRIBUTE_SYSTEM;
// Physical drive numbers may have gaps (a removed USB disk keeps its
// number's neighbours), so the scan for a volume's disk skips numbers that
// can't be opened and gives up after this many in a row.
constexpr int MAX_UNOPENABLE_DRIVES_IN_A_ROW = 16;

// UTF-8 as the configurator carries paths -> UTF-16 as the system takes
// them; bytes that are not UTF-8 come out as U+FFFD and then fail to open.
std::wstring wide(const char* text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, &out[0], length);
    out.resize(static_cast<std::size_t>(length - 1));
    return out;
}

HANDLE open_device(const char* path, DWORD attributes) {
    return CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       attributes, nullptr);
}

std::string opened_as(const char* name) {
    return device_system::failed((std::string(device_system::error_words.open) + "(" + name + ")").c_str());
}

// fail_with: source line, operation, detail, what failed, report -> the
// error line for the system's last error and the reason (`what` with the
// system's text) in the report. Always false.
bool fail_with(int line, const char* function, const std::string& detail, const std::string& what, Report& report) {
    const DWORD error = GetLastError();
    report_device_error(line, function, detail.c_str(), report);
    report.set_reason(what + ": " + system_message(error));
    return false;
}

// A descriptor's own handle is the system's: its questions go to the system.
bool partition_info(HANDLE h, PARTITION_INFORMATION& info) {
    return platform_disk_query_port().partition_info(reinterpret_cast<std::intptr_t>(h), &info) != 0;
}

bool drive_layout(HANDLE h, DriveLayout& layout) {
    return platform_disk_query_port().drive_layout(reinterpret_cast<std::intptr_t>(h), &layout) != 0;
}

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The system's vwin32 calls, for Windows 95, 98 and Me.
int version_is_win9x() {
    OSVERSIONINFOA version;
    std::memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;  // 148
    GetVersionExA(&version);
    return version.dwPlatformId != VER_PLATFORM_WIN32_NT;
}

std::intptr_t open_vwin32() {
    HANDLE h = CreateFileA("\\\\.\\vwin32", 0, 0, nullptr, 0, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    return h == INVALID_HANDLE_VALUE ? 0 : reinterpret_cast<std::intptr_t>(h);
}

int call_vwin32(std::intptr_t vwin32, std::uint32_t control, DiocRegisters* registers) {
    DWORD returned = 0;
    return DeviceIoControl(as_handle(vwin32), control, registers, sizeof *registers, registers, sizeof *registers,
                           &returned, nullptr) != 0;
}

int close_vwin32(std::intptr_t vwin32) { return CloseHandle(as_handle(vwin32)) != 0; }

// Windows 9x runs 32-bit programs only: a pointer is the linear address.
std::uint32_t linear_address(const void* address) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
}

const Vwin32Port windows_port{version_is_win9x, open_vwin32, call_vwin32, close_vwin32, linear_address};

}  // namespace

const Vwin32Port& platform_vwin32_port() { return windows_port; }

namespace device_system {

const ErrorWords error_words = {"win32", "CreateFile", "SetFilePointer", "ReadFile", "CloseHandle"};


void set_error(Error error) {
    switch (error) {
    case Error::bad_handle: SetLastError(ERROR_INVALID_HANDLE); break;
    case Error::bad_parameter: SetLastError(ERROR_INVALID_PARAMETER); break;
    case Error::no_memory: SetLastError(ERROR_NOT_ENOUGH_MEMORY); break;
    case Error::too_many_open: SetLastError(ERROR_TOO_MANY_OPEN_FILES); break;
    }
}

// The system's text as FormatMessage gives it (from the system only, in
// the user's language), without the line break it ends with; "HRESULT 0x.."
// when the system has no text for the code.
std::string error_text() {
    const DWORD error = GetLastError();
    wchar_t text[1024];
    std::memset(text, 0, sizeof text);
    if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, error, 0, text, 1024, nullptr) == 0) {
        char code[32];
        std::snprintf(code, sizeof code, "HRESULT 0x%lx", static_cast<unsigned long>(error));
        return code;
    }
    std::size_t length = std::wcslen(text);
    while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' || text[length - 1] == L' ')) --length;
    return narrow(std::wstring(text, length));
}

bool seek(std::intptr_t handle, std::uint64_t at) {
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(at);
    LONG high = distance.HighPart;
    SetLastError(NO_ERROR);
    const DWORD low = SetFilePointer(as_handle(handle), static_cast<LONG>(distance.LowPart), &high, FILE_BEGIN);
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

bool read_at(std::intptr_t handle, std::uint64_t at, void* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    if (!seek(handle, at)) return false;
    DWORD read = 0;
    if (ReadFile(as_handle(handle), buffer, static_cast<DWORD>(size), &read, nullptr) == 0) return false;
    got = read;
    return true;
}

bool close(std::intptr_t handle) { return CloseHandle(as_handle(handle)) != 0; }

bool open_name(const char* name, fd_slot& slot, Report& report) {
    int disk = 0, part = 0;
    const int numbers = std::sscanf(name, "(hd%d,%d)", &disk, &part);
    const bool lettered = name[0] != '\0' && name[1] == ':';
    // A: and B: are floppies: no partition information to ask.
    const int letter = lettered ? std::toupper(static_cast<unsigned char>(name[0])) - 'A' : -1;
    const bool floppy = letter == 0 || letter == 1;

    HANDLE handle = INVALID_HANDLE_VALUE;
    std::uint64_t start = 0;
    if (numbers <= 0 && !lettered) {
        handle = open_device(name, 0);
        if (handle == INVALID_HANDLE_VALUE)
            return fail_with(__LINE__, "win32_open", opened_as(name), std::string("can't open ") + name, report);
        BY_HANDLE_FILE_INFORMATION file_info;
        if (!GetFileInformationByHandle(handle, &file_info)) {
            fail_with(__LINE__, "win32_open", cause::IOCTL_FAILED, std::string("can't examine ") + name, report);
            CloseHandle(handle);
            return false;
        }
    } else {
        char path[64];
        if (lettered) {
            std::snprintf(path, sizeof path, "\\\\.\\%.2s", name);
        } else {
            std::snprintf(path, sizeof path, "\\\\.\\PhysicalDrive%d", disk);
        }
        handle = open_device(path, OPEN_ATTRIBUTES);
        if (handle == INVALID_HANDLE_VALUE)
            return fail_with(__LINE__, "win32_open", opened_as(path), std::string("can't open ") + path, report);
        if (lettered && !floppy) {
            PARTITION_INFORMATION info;
            if (!partition_info(handle, info)) {
                fail_with(__LINE__, "win32_open", cause::IOCTL_FAILED,
                          std::string("no partition information for ") + name, report);
                CloseHandle(handle);
                return false;
            }
            start = static_cast<std::uint64_t>(info.StartingOffset.QuadPart);
            slot.volume_relative = 1;
        } else if (lettered) {
            slot.volume_relative = 1;
        } else if (numbers == 2) {
            static DriveLayout layout;
            if (!drive_layout(handle, layout)) {
                fail_with(__LINE__, "win32_open", cause::IOCTL_FAILED, std::string("no partition layout for ") + path,
                          report);
                CloseHandle(handle);
                return false;
            }
            if (part < 0 || static_cast<unsigned>(part) >= layout.count()) {
                // Said without a line break, as the system's own tools said it.
                report.add(Stream::out,
                           "partition " + std::to_string(part) + " not found on drive " + std::to_string(disk));
                report.set_reason("partition " + std::to_string(part) + " not found on drive " + std::to_string(disk));
                CloseHandle(handle);
                return false;
            }
            start = static_cast<std::uint64_t>(layout.info.PartitionEntry[part].StartingOffset.QuadPart);
        }
    }
    slot.handle = reinterpret_cast<std::intptr_t>(handle);
    slot.start_offset = start;
    return true;
}

}  // namespace device_system

bool logical_to_physical(const char* path, int* disk, int* partition, Report& report) {
    report.clear_reason();
    if (path[0] == '(') return parse_disk_name(path, disk, partition, report);

    char volume_name[16];
    std::snprintf(volume_name, sizeof volume_name, "\\\\.\\%.2s", path);
    // Through the port, so that a test can answer for a system that can't.
    const DiskQueryPort& port = disk_query_port();
    const std::intptr_t volume = port.open(volume_name);
    if (volume == 0)
        return fail_with(__LINE__, "logical_to_physical", opened_as(path), std::string("can't open ") + volume_name,
                         report);
    PARTITION_INFORMATION info;
    if (!port.partition_info(volume, &info)) {
        fail_with(__LINE__, "logical_to_physical", cause::IOCTL_FAILED,
                  std::string("no partition information for ") + volume_name, report);
        port.close(volume);
        return false;
    }
    // The volume's own disk, where the system names it: partitions of the
    // same start and length on two disks are then told apart. Where it
    // can't (Windows NT 4, Wine), every disk's layout is searched and the
    // first that lists the volume's start and length wins.
    DWORD own_disk = 0;
    const bool disk_named = port.volume_disk(volume, &own_disk) != 0 && own_disk < 0x10000;
    port.close(volume);

    static DriveLayout layout;
    int unopenable = 0;
    for (int n = disk_named ? static_cast<int>(own_disk) : 0; unopenable < MAX_UNOPENABLE_DRIVES_IN_A_ROW; ++n) {
        char drive_name[32];
        std::snprintf(drive_name, sizeof drive_name, "\\\\.\\PhysicalDrive%d", n);
        const std::intptr_t drive = port.open(drive_name);
        if (drive == 0) {
            if (disk_named)
                return fail_with(__LINE__, "logical_to_physical", opened_as(drive_name),
                                 std::string("can't open ") + drive_name + ", the disk of " + volume_name, report);
            ++unopenable;
            continue;
        }
        unopenable = 0;
        if (!port.drive_layout(drive, &layout)) {
            fail_with(__LINE__, "logical_to_physical", cause::IOCTL_FAILED,
                      std::string("no partition layout for ") + drive_name, report);
            port.close(drive);
            return false;
        }
        for (DWORD i = 0; i < layout.count(); ++i) {
            const PARTITION_INFORMATION& entry = layout.info.PartitionEntry[i];
            if (entry.StartingOffset.QuadPart == info.StartingOffset.QuadPart &&
                entry.PartitionLength.QuadPart == info.PartitionLength.QuadPart) {
                port.close(drive);
                *disk = n;
                *partition = static_cast<int>(i);
                return true;
            }
        }
        port.close(drive);
        if (disk_named) {
            report.set_reason(std::string("the system names ") + drive_name + " as the disk of the volume " +
                              volume_name + ", but its partition layout does not list it");
            return false;
        }
    }
    report.set_reason(std::string("no physical drive holds the volume ") + volume_name);
    return false;
}

bool split_volume_path(const char* path, std::string& device, std::string& inner) {
    if (path[0] == '\0' || path[1] != ':') return false;
    device.assign(path, 2);
    inner = path + 2;
    return true;
}

bool flush_file(const char* path, std::string& reason) {
    const std::wstring file = wide(path);
    if (file.empty()) return true;
    // The volume first: a volume handle flushes every file on it and the
    // volume's own records (directory, allocation), and needs no write
    // access to the file, which may be the image, only ever read.
    wchar_t root[MAX_PATH];
    if (GetVolumePathNameW(file.c_str(), root, MAX_PATH)) {
        std::wstring volume = root;
        if (!volume.empty() && volume.back() == L'\\') volume.pop_back();
        if (volume.size() == 2 && volume[1] == L':') {
            HANDLE v = CreateFileW((L"\\\\.\\" + volume).c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
            if (v != INVALID_HANDLE_VALUE) {
                const BOOL flushed = FlushFileBuffers(v);
                const DWORD error = flushed ? 0 : GetLastError();
                CloseHandle(v);
                if (flushed) return true;
                // A volume whose driver has no flush of its own (Wine's, some
                // network and FUSE-like drivers) answers "invalid function":
                // nothing failed to reach the disk, so the file itself is
                // flushed below instead.
                if (error != ERROR_INVALID_FUNCTION) {
                    reason = "FlushFileBuffers failed: " + system_message(error);
                    return false;
                }
            }
        }
    }
    // Where the volume can't be opened, the file itself: FlushFileBuffers
    // needs write access to it, though nothing is written.
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return true;
    const BOOL flushed = FlushFileBuffers(h);
    const DWORD error = flushed ? 0 : GetLastError();
    CloseHandle(h);
    if (flushed) return true;
    reason = "FlushFileBuffers failed: " + system_message(error);
    return false;
}

void* page_alloc(std::size_t size) { return VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE); }

void page_free(void* block, std::size_t) {
    if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}
