#include "win32_disk_port.h"

#include <cstring>
#include <string>

namespace {

const DiskQueryPort* chosen_port = nullptr;

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Device paths are ASCII; UTF-8 -> UTF-16 all the same, as every path the
// layer opens.
std::intptr_t open_for_query(const char* path) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
    if (length <= 0) return 0;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path, -1, &wide[0], length);
    const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_SYSTEM, nullptr);
    return h == INVALID_HANDLE_VALUE ? 0 : reinterpret_cast<std::intptr_t>(h);
}

int ask_partition_info(std::intptr_t volume, PARTITION_INFORMATION* info) {
    DWORD got = 0;
    return DeviceIoControl(as_handle(volume), IOCTL_DISK_GET_PARTITION_INFO, nullptr, 0, info, sizeof *info, &got,
                           nullptr) != 0;
}

int ask_drive_layout(std::intptr_t disk, DriveLayout* layout) {
    DWORD got = 0;
    std::memset(layout->bytes, 0, sizeof layout->bytes);
    return DeviceIoControl(as_handle(disk), IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, layout->bytes, DriveLayout::BUFFER,
                           &got, nullptr) != 0;
}

int close_query(std::intptr_t handle) { return CloseHandle(as_handle(handle)) != 0; }

const DiskQueryPort system_port{open_for_query, ask_partition_info, ask_drive_layout, close_query};

}  // namespace

const DiskQueryPort& disk_query_port() { return chosen_port != nullptr ? *chosen_port : system_port; }

void set_disk_query_port(const DiskQueryPort* port) { chosen_port = port; }

const DiskQueryPort& platform_disk_query_port() { return system_port; }
