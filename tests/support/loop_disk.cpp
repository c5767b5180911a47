/*
 * Builds a partitioned disk image by running shell tools, and takes it down again. Each
 * constructor picks a work directory and a partition list and hands make() a matching layout;
 * make() then attaches, formats and mounts the partitions one by one, stopping at the first
 * failure with error_ set. The loop and mount strings it fills in tell sync() and the destructor
 * what there is to flush or undo, also after a partial setup.
 */
#include "loop_disk.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace testing_support {

namespace fs = std::filesystem;

// Gives -1 when the command did not exit normally, for instance when a signal ended it.
int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The exit status is dropped and a failed popen gives an empty string, so callers detect failure
// by missing output, as make() does for losetup.
std::string shell_output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

std::string LoopDisk::missing_prerequisite() {
    if (geteuid() != 0) return "needs root for loop devices and mounts";
    if (!fs::exists("/dev/loop-control")) return "no loop devices here";
    if (!fs::exists("/dev/fuse")) return "no FUSE here";
    for (const char* tool : {"sfdisk", "losetup", "mkfs.vfat", "mkntfs", "fusefat", "ntfs-3g", "fusermount"})
        if (shell(std::string("command -v ") + tool + " >/dev/null 2>&1") != 0) return std::string("no ") + tool;
    return "";
}

namespace {

std::string new_work_dir() {
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("quorvex-disk-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
    return dir.string();
}

const char* type_of(const std::string& kind) { return kind == "ntfs" ? "7" : kind == "fat16" ? "6" : "c"; }

}  // namespace

LoopDisk::LoopDisk() {
    dir_ = new_work_dir();
    image_ = dir_ + "/disk.img";
    // A primary FAT32 partition in slot 1, an extended one in slot 2 holding
    // a FAT16 and an NTFS logical drive, and a primary NTFS partition in
    // slot 3 after it.
    partitions_ = {{2048, 32768, "fat32", "", ""},
                   {36864, 16384, "fat16", "", ""},
                   {55296, 24576, "ntfs", "", ""},
                   {81920, 24576, "ntfs", "", ""}};
    // The doubled backslashes leave a literal \n in the string, which the shell's printf in make()
    // turns into line breaks. Each logical drive starts 2048 sectors after the space before it,
    // leaving room for its extended boot record: 34816 + 2048 = 36864, and 36864 + 16384 + 2048 =
    // 55296. These numbers must agree with partitions_ above, which make() uses for the loop
    // devices.
    const std::string layout =
        "label: dos\\n"
        "disk.img1 : start=2048, size=32768, type=c\\n"
        "disk.img2 : start=34816, size=47104, type=5\\n"
        "disk.img3 : start=81920, size=24576, type=7\\n"
        "disk.img5 : start=36864, size=16384, type=6\\n"
        "disk.img6 : start=55296, size=24576, type=7\\n";
    // 56 << 11 is 114688 sectors, or 56 MiB; the last partition ends at sector 106496.
    make(56u << 11, layout);
}

LoopDisk::LoopDisk(std::uint64_t disk_sectors, std::vector<Partition> primaries) {
    dir_ = new_work_dir();
    image_ = dir_ + "/disk.img";
    partitions_ = std::move(primaries);
    std::string layout = "label: dos\\n";
    for (std::size_t i = 0; i < partitions_.size(); ++i)
        layout += "disk.img" + std::to_string(i + 1) + " : start=" + std::to_string(partitions_[i].start) +
                  ", size=" + std::to_string(partitions_[i].sectors) + ", type=" + type_of(partitions_[i].kind) + "\\n";
    make(disk_sectors, layout);
}

void LoopDisk::make(std::uint64_t disk_sectors, const std::string& layout) {
    if (shell("truncate -s " + std::to_string(disk_sectors * 512) + " " + image_) != 0 ||
        shell("printf '" + layout + "' | sfdisk -q " + image_ + " >/dev/null 2>&1") != 0) {
        error_ = "sfdisk failed";
        return;
    }
    int index = 0;
    for (Partition& p : partitions_) {
        // losetup counts in bytes: a start of 2048 sectors becomes offset 1048576. The size limit
        // keeps a file system from reaching into the next partition.
        std::string loop = shell_output("losetup -f --show -o " + std::to_string(p.start * 512) + " --sizelimit " +
                                        std::to_string(p.sectors * 512) + " " + image_);
        while (!loop.empty() && loop.back() == '\n') loop.pop_back();
        if (loop.empty()) {
            error_ = "losetup failed";
            return;
        }
        // Stored before formatting, so that the destructor detaches the device even if a later
        // step fails.
        p.loop = loop;
        p.mount = dir_ + "/volume" + std::to_string(index++);
        fs::create_directories(p.mount);
        std::string format, mount;
        if (p.kind == "ntfs") {
            format = "mkntfs -Q -F " + loop;
            mount = "ntfs-3g " + loop + " " + p.mount;
        } else {
            // One sector per cluster gives a 16384-sector partition enough clusters for FAT16,
            // which needs at least 4085.
            format = "mkfs.vfat " + std::string(p.kind == "fat32" ? "-F 32 " : "-F 16 -s 1 ") + loop;
            // fusefat names its device in the mount table only when told.
            mount = "fusefat -o rw+,fsname=" + loop + " " + loop + " " + p.mount;
        }
        if (shell(format + " >/dev/null 2>&1") != 0) {
            error_ = format + " failed";
            return;
        }
        if (shell(mount + " >/dev/null 2>&1") != 0) {
            // Cleared so that the destructor does not try to unmount what was never mounted.
            p.mount.clear();
            error_ = mount + " failed";
            return;
        }
    }
}

void LoopDisk::sync() const {
    shell("sync");
    for (const Partition& p : partitions_)
        if (!p.loop.empty()) shell("blockdev --flushbufs " + p.loop + " >/dev/null 2>&1");
}

LoopDisk::~LoopDisk() {
    for (const Partition& p : partitions_) {
        if (!p.mount.empty()) {
            // The lazy unmount is the fallback for when fusermount fails, as it does on a busy
            // mount.
            if (shell("fusermount -u " + p.mount + " >/dev/null 2>&1") != 0) shell("umount -l " + p.mount + " >/dev/null 2>&1");
        }
    }
    // Detached only after the unmounts, since a mounted file system still uses its loop device.
    for (const Partition& p : partitions_)
        if (!p.loop.empty()) shell("losetup -d " + p.loop + " >/dev/null 2>&1");
    // With an error code remove_all reports failure there instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

}  // namespace testing_support
