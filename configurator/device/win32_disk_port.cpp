/*
 * Answers the disk port's questions with CreateFileW and DeviceIoControl, gathered in system_port
 * as a table of functions. Callers fetch the table in use through disk_query_port, open a device,
 * ask about the handle and close it through the same table. A failed question returns 0 and leaves
 * its reason in the system's last error, which callers read for their report.
 */
#include "win32_disk_port.h"

#include <cstring>
#include <string>

namespace {

const DiskQueryPort* chosen_port = nullptr;

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Device paths are ASCII; UTF-8 -> UTF-16 all the same, as every path the
// layer opens.
std::intptr_t open_for_query(const char* path) {
    // A length of -1 makes the count include the terminating null, so the converted string needs
    // none added.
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

int ask_volume_disk(std::intptr_t volume, DWORD* disk) {
    DWORD got = 0;
    // Room for one extent more than a volume on one disk has, so that a
    // volume spread over disks is told apart (ERROR_MORE_DATA or a count of 2).
    union {
        VOLUME_DISK_EXTENTS extents;
        unsigned char bytes[sizeof(VOLUME_DISK_EXTENTS) + sizeof(DISK_EXTENT)];
    } answer;
    if (DeviceIoControl(as_handle(volume), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, answer.bytes,
                        sizeof answer.bytes, &got, nullptr)) {
        if (answer.extents.NumberOfDiskExtents != 1) {
            // The query itself succeeded, so the last error must be set by hand for the caller to
            // find a reason.
            SetLastError(ERROR_MORE_DATA);
            return 0;
        }
        *disk = answer.extents.Extents[0].DiskNumber;
        return 1;
    }
    // A volume on several disks must not reach the fallback below, whose single device number
    // can't describe it.
    if (GetLastError() == ERROR_MORE_DATA) return 0;
    // Systems whose volumes don't answer the volume query may answer this.
    STORAGE_DEVICE_NUMBER number;
    if (!DeviceIoControl(as_handle(volume), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &got,
                         nullptr))
        return 0;
    // Device numbers count separately for each device type, so CD-ROM 0 must not be taken for
    // PhysicalDrive0.
    if (number.DeviceType != FILE_DEVICE_DISK) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    *disk = number.DeviceNumber;
    return 1;
}

int ask_drive_layout(std::intptr_t disk, DriveLayout* layout) {
    DWORD got = 0;
    // Callers reuse one static layout for disk after disk, so entries of the previous disk are
    // wiped first.
    std::memset(layout->bytes, 0, sizeof layout->bytes);
    return DeviceIoControl(as_handle(disk), IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, layout->bytes, DriveLayout::BUFFER,
                           &got, nullptr) != 0;
}

int close_query(std::intptr_t handle) { return CloseHandle(as_handle(handle)) != 0; }

const DiskQueryPort system_port{open_for_query, ask_partition_info, ask_volume_disk, ask_drive_layout, close_query};

}  // namespace

const DiskQueryPort& disk_query_port() { return chosen_port != nullptr ? *chosen_port : system_port; }

void set_disk_query_port(const DiskQueryPort* port) { chosen_port = port; }

// Ignores any port set with set_disk_query_port, for handles that the system itself opened.
const DiskQueryPort& platform_disk_query_port() { return system_port; }
