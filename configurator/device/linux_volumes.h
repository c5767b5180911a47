// How the Linux device layer finds volumes and disks: mounts, sysfs and the
// numbering of whole disks as BIOS disks (hdN).
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// Identity of a whole disk: a block device, or the regular file behind a
// loop device (a disk image).
struct DiskKey {
    bool is_file = false;
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const DiskKey&) const = default;
};

struct VolumeInfo {
    std::int64_t start = 0;   // bytes from the start of its disk
    std::int64_t length = 0;  // bytes
    DiskKey disk;
};

// Where the block device `rdev` lies on its disk, from sysfs.
bool volume_info(dev_t rdev, VolumeInfo& info);

// The whole disks in (hdN) order: the paths of the settings' disk list
// (colon-separated; ZENTRIX_DISKS at the front end) when it is set, else the system's whole disks by name
// and then the files behind the loop devices, in loop number order.
std::vector<std::string> disk_list();

// The identity of a disk named by a path (block device or image file).
bool disk_key_of(const std::string& path, DiskKey& key);

struct MountPlace {
    std::string mount_point;
    std::string source;  // the mounted device as the mount table names it
    std::string type;    // the file system type as the mount table names it
    std::string inner;   // the path inside the mounted file system
};

// The mount that holds `path` (the longest mount point that is a prefix of
// its real path).
bool find_mount(const char* path, MountPlace& place);
