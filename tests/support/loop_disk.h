// A whole-disk image made by sfdisk, with its partitions made block devices
// by losetup, formatted by mkfs and mounted through FUSE (fusefat, ntfs-3g):
// real file systems for the Linux device layer and the configurator. Needs
// root, loop devices and FUSE; everything is undone on destruction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct Partition {
    std::int64_t start;   // sector on the disk
    std::int64_t sectors;
    std::string kind;     // "fat32", "fat16" or "ntfs"
    std::string loop;     // block device
    std::string mount;    // mount point
};

class LoopDisk {
public:
    // Why this machine can't make one, or empty when it can.
    static std::string missing_prerequisite();

    LoopDisk();  // sets error() on failure
    // A disk of `disk_sectors` (a sparse file) holding the given primary
    // partitions in slots 1, 2 ...: start, sectors and kind set; loop and
    // mount filled in. Sets error() on failure.
    LoopDisk(std::uint64_t disk_sectors, std::vector<Partition> primaries);
    ~LoopDisk();
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    const std::string& error() const { return error_; }
    const std::string& image() const { return image_; }
    // The primary FAT32 partition, the FAT16 and NTFS logical drives, then
    // the primary NTFS partition of slot 3.
    std::vector<Partition>& partitions() { return partitions_; }

    // Flushes what the FUSE daemons and the loop devices hold to the image.
    void sync() const;

private:
    // Partitions the image by `layout` (sfdisk's input) and makes every
    // partition a mounted file system.
    void make(std::uint64_t disk_sectors, const std::string& layout);

    std::string dir_;
    std::string image_;
    std::string error_;
    std::vector<Partition> partitions_;
};

// Runs a shell command; its exit status.
int shell(const std::string& command);
// Runs a shell command; what it printed on standard output.
std::string shell_output(const std::string& command);

}  // namespace testing_support
