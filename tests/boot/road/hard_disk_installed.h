// What the whole boots of hard-disk images share: the GRUB disks that
// tests/boot/disks/make_grub_disks.py made (the fixture grub_disks), what
// GRUB printed on COM1, a boot in QEMU or Bochs from the GRUB rescue CD, and
// a loop disk of FAT32, NTFS and a small FAT16 volume for the installs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "installed.h"

namespace boot_tests {

inline constexpr const char* kGrubEnd = "GRUB-HD-END";

// The GRUB disk `name` (such as "grub-fat32-300m").
fs::path grub_disk(const std::string& name);
// The MD5 of data.bin on the GRUB disk `name`, as the script wrote it.
std::string data_md5(const std::string& name);
// The MD5 of the file `disk`'s sector 0.
std::string mbr_md5(const std::string& disk);
// What GRUB printed: the MD5 it gave for `what` ("/data.bin" or
// "(hd1)0+1"), empty when it gave none.
std::string grub_md5(const std::string& serial, const std::string& what);

struct Seen {
    std::string serial;
    std::string screen;  // QEMU's text screen, or Bochs's messages
};

// Boots QEMU's `machine` with `mb` MB and `drive_args` until GRUB has
// printed its end or the screen shows an "Err " line; what it showed.
Seen boot_qemu(const fs::path& dir, const std::string& machine, int mb, std::vector<std::string> drive_args,
               std::chrono::seconds limit = std::chrono::seconds(400));
// GRUB printed the MD5 of the GRUB disk `disk`'s file.
void expect_file_read(const Seen& seen, const std::string& disk);

// A loop disk of FAT32 and NTFS primaries of `Mb` MB each, and after them
// a small FAT16 primary of one sector a cluster (for an image in shreds).
template <int Mb>
class HardDiskInstalled : public Installed {
protected:
    static constexpr std::int64_t kVolume = Mb * 2048LL, kShreds = 8 * 2048LL;
    static void SetUpTestSuite() {
        skip_reason_ = testing_support::LoopDisk::missing_prerequisite();
        if (!skip_reason_.empty()) return;
        const std::int64_t third = 2048 + 2 * kVolume;
        disk_ = new testing_support::LoopDisk(static_cast<std::uint64_t>(third + kShreds + 2048),
                             {{2048, kVolume, "fat32", "", ""},
                              {2048 + kVolume, kVolume, "ntfs", "", ""},
                              {third, kShreds, "fat16", "", ""}});
        if (!disk_->error().empty()) skip_reason_ = "can't make the disk: " + disk_->error();
        installs_.clear();
    }

    // The GRUB disk `disk` installed once per volume; the boot record.
    std::string install_once(int volume, const std::string& disk) {
        const std::string key = std::to_string(volume) + disk;
        if (const auto it = installs_.find(key); it != installs_.end()) return it->second;
        std::string folder = "hd" + disk;
        std::erase(folder, '-');
        const std::string boot_record = install(volume, folder, "disk", grub_disk(disk).string());
        if (testing::Test::HasFailure()) return "";
        return installs_[key] = boot_record;
    }

    // The disk as it is now, for QEMU (which keeps its writes apart).
    std::string synced_disk() {
        disk_->sync();
        return disk_->image();
    }

    static inline std::map<std::string, std::string> installs_;
};

struct InstallCase {
    const char* name;
    const char* disk;  // the GRUB disk
    int volume;        // 0 FAT32, 1 NTFS
    const char* machine;  // QEMU's, or null for Bochs
    int mb;
};

inline void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

inline const char* const kRoots[] = {"(hd0,msdos1)", "(hd0,msdos2)", "(hd0,msdos3)"};

// Boots the install of `c` (QEMU, or Bochs for no machine) from the rescue
// CD for `boot_record` with `disk` as the first hard disk, until GRUB's end.
Seen boot_install(const fs::path& work, const InstallCase& c, const std::string& boot_record,
                  const std::string& disk);

}  // namespace boot_tests
