// The questions the Windows device layer asks the system about where a
// volume lies: a volume's partition information, the number of the disk that
// holds it, and a physical disk's partition layout
// (IOCTL_DISK_GET_PARTITION_INFO, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS or
// IOCTL_STORAGE_GET_DEVICE_NUMBER, IOCTL_DISK_GET_DRIVE_LAYOUT), with the
// opening and closing of the device asked, behind a port that a test
// replaces with a stand-in: Wine's volumes answer them with
// ERROR_NOT_SUPPORTED and it has no physical drives.
#pragma once

#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstdint>

// The drive layout in a buffer of the size the system is asked to fill.
struct DriveLayout {
    static constexpr DWORD BUFFER = 10240;
    union {
        DRIVE_LAYOUT_INFORMATION info;
        unsigned char bytes[BUFFER];
    };
    // The entries the buffer holds: the count the system gave, at most 319.
    DWORD count() const {
        const DWORD room = (BUFFER - offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry)) / sizeof(PARTITION_INFORMATION);
        return info.PartitionCount < room ? info.PartitionCount : room;
    }
};

struct DiskQueryPort {
    // device path ("\\.\C:", "\\.\PhysicalDrive0", UTF-8) -> a handle open
    // for reading, or 0 with the system's last error set.
    std::intptr_t (*open)(const char* path);
    // volume handle -> nonzero with its partition information; 0 with the
    // system's last error set.
    int (*partition_info)(std::intptr_t volume, PARTITION_INFORMATION* info);
    // volume handle -> nonzero with the number N of the one physical disk
    // (\\.\PhysicalDriveN) that holds the volume; 0 with the system's last
    // error set when the system can't say (or the volume spans disks).
    int (*volume_disk)(std::intptr_t volume, DWORD* disk);
    // disk handle -> nonzero with its layout (the buffer zeroed first); 0
    // with the system's last error set.
    int (*drive_layout)(std::intptr_t disk, DriveLayout* layout);
    // handle -> nonzero when closed.
    int (*close)(std::intptr_t handle);
};

// The port in use: the system's own unless a test has set another.
const DiskQueryPort& disk_query_port();
// set_disk_query_port: port, or null for the system's own. The port must
// outlive its use.
void set_disk_query_port(const DiskQueryPort* port);
// The system's own port: CreateFileW and DeviceIoControl.
const DiskQueryPort& platform_disk_query_port();
