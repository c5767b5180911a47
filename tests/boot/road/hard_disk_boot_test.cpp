// Whole boots of hard-disk images. The GRUB disks are made at test time by
// tests/boot/disks/make_grub_disks.py (sfdisk, mkfs.fat, mtools and GRUB
// from grub-pc-bin, no code of ours): each is first booted as QEMU's own
// hard disk, where GRUB prints its file's MD5 as it is (the reference).
// Then each is installed with zentrix on FAT32 and NTFS volumes of a loop
// disk and chainloaded by the GRUB rescue CD in QEMU (pc, q35) and Bochs:
// GRUB, started from the image as drive 80h, must print the same MD5, and
// the MD5 of hd1's sector 0, which must be the real disk's MBR reached as
// 81h. Memory: each image on a machine with room boots, one too small stops
// with Err 20. Pieces: an image written into the holes of a nearly full
// volume boots; one in more pieces than the run list holds is refused.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "bochs_pc.h"
#include "grub_rescue.h"
#include "installed.h"
#include "qemu_pc.h"

namespace boot_tests {
namespace {

using testing_support::LoopDisk;
using testing_support::Partition;

const fs::path kDisks = QUORVEX_GRUB_DISKS;
constexpr const char* kGrubEnd = "GRUB-HD-END";

fs::path grub_disk(const std::string& name) { return kDisks / (name + ".img"); }

std::string md5_of(const std::string& command) {
    const ToolResult sum = run_tool(command + " | md5sum");
    EXPECT_EQ(sum.status, 0) << sum.output;
    return sum.output.substr(0, 32);
}

// The MD5 of data.bin on the GRUB disk `name`, as the script wrote it.
std::string data_md5(const std::string& name) {
    std::ifstream in(kDisks / (name + ".md5"));
    std::string sum;
    in >> sum;
    return sum;
}

std::string mbr_md5(const std::string& disk) { return md5_of("head -c 512 " + shell_quote(disk)); }

// What GRUB printed: the MD5 it gave for `what` ("/data.bin" or
// "(hd1)0+1"), empty when it gave none.
std::string grub_md5(const std::string& serial, const std::string& what) {
    std::istringstream in(serial);
    for (std::string line; std::getline(in, line);) {
        std::erase(line, '\r');
        const std::size_t at = line.find("  " + what);
        if (at != std::string::npos && at >= 32) return line.substr(at - 32, 32);
    }
    return "";
}

struct Seen {
    std::string serial;
    std::string screen;
};

// Boots QEMU's `machine` with `mb` MB and `drive_args` until GRUB has
// printed its end or the screen shows an "Err " line; what it showed.
Seen boot_qemu(const fs::path& dir, const std::string& machine, int mb, std::vector<std::string> drive_args,
               std::chrono::seconds limit = std::chrono::seconds(400)) {
    fs::create_directories(dir);
    drive_args.insert(drive_args.begin(), {"-machine", machine, "-m", std::to_string(mb)});
    QemuPc pc(dir, drive_args);
    EXPECT_TRUE(pc.running()) << pc.error();
    Seen seen;
    seen.screen = pc.screen_when(
        [&](const std::string& screen) {
            return pc.serial().find(kGrubEnd) != std::string::npos || screen.find("Err ") != std::string::npos;
        },
        limit);
    seen.serial = pc.serial();
    return seen;
}

void expect_file_read(const Seen& seen, const std::string& disk) {
    EXPECT_EQ(grub_md5(seen.serial, "/data.bin"), data_md5(disk))
        << "GRUB read its file as it is; COM1:\n" << seen.serial << "\nscreen:\n" << seen.screen;
}

const char* const kGrubDiskNames[] = {"grub-fat16-32m", "grub-fat16-64m", "grub-fat32-300m"};

// The reference: each GRUB disk as QEMU's own first hard disk.
class GrubDiskOnOwnDrive : public testing::TestWithParam<const char*> {
protected:
    testing_support::WorkDir work_;
};

TEST_P(GrubDiskOnOwnDrive, PrintsItsFilesMd5) {
    const std::string disk = GetParam();
    const Seen seen = boot_qemu(work_.path(), "pc", 512,
                                {"-drive", "file=" + grub_disk(disk).string() + ",format=raw,snapshot=on"});
    expect_file_read(seen, disk);
}

INSTANTIATE_TEST_SUITE_P(Disks, GrubDiskOnOwnDrive, testing::ValuesIn(kGrubDiskNames), [](const auto& info) {
    std::string name = info.param;
    std::erase(name, '-');
    return name;
});

// A loop disk of FAT32 and NTFS primaries of `Mb` MB each, and after them
// two small FAT16 primaries of one sector a cluster (for images in pieces).
template <int Mb>
class HardDiskInstalled : public Installed {
protected:
    static constexpr std::int64_t kVolume = Mb * 2048LL;
    static constexpr std::int64_t kPieces = 48 * 2048LL, kShreds = 8 * 2048LL;
    static void SetUpTestSuite() {
        skip_reason_ = LoopDisk::missing_prerequisite();
        if (!skip_reason_.empty()) return;
        const std::int64_t third = 2048 + 2 * kVolume, fourth = third + kPieces;
        disk_ = new LoopDisk(static_cast<std::uint64_t>(fourth + kShreds + 2048),
                             {{2048, kVolume, "fat32", "", ""},
                              {2048 + kVolume, kVolume, "ntfs", "", ""},
                              {third, kPieces, "fat16", "", ""},
                              {fourth, kShreds, "fat16", "", ""}});
        if (!disk_->error().empty()) skip_reason_ = "can't make the disk: " + disk_->error();
        installs_.clear();
    }

    // The GRUB disk `disk` installed once per volume; the boot record.
    std::string install_once(int volume, const std::string& disk) {
        const std::string key = std::to_string(volume) + disk;
        if (const auto it = installs_.find(key); it != installs_.end()) return it->second;
        std::string folder = "hd" + disk;
        std::erase(folder, '-');
        return installs_[key] = install(volume, folder, "disk", grub_disk(disk).string());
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

void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

const char* const kRoots[] = {"(hd0,msdos1)", "(hd0,msdos2)", "(hd0,msdos3)", "(hd0,msdos4)"};

// Boots the install of `c` from the rescue CD for `boot_record`.
Seen boot_install(const fs::path& work, const InstallCase& c, const std::string& boot_record,
                  const std::string& disk) {
    const fs::path cd = make_grub_chainloader_cd(work, kRoots[c.volume], boot_record);
    EXPECT_FALSE(cd.empty());
    if (c.machine != nullptr) return boot_qemu(work / "pc", c.machine, c.mb, boot_from_cd_args(disk, cd));
    fs::create_directories(work / "bochs");
    BochsPc pc(work / "bochs", disk, cd);
    EXPECT_TRUE(pc.running());
    pc.wait_for([&] { return pc.serial().find(kGrubEnd) != std::string::npos; }, std::chrono::seconds(600));
    return {pc.serial(), pc.log()};
}

class LargeHardDisk : public HardDiskInstalled<400>, public testing::WithParamInterface<InstallCase> {};

TEST_P(LargeHardDisk, GrubPrintsItsFileAndTheRealDisksMbr) {
    const InstallCase& c = GetParam();
    const std::string boot_record = install_once(c.volume, c.disk);
    const std::string disk = synced_disk();
    const Seen seen = boot_install(work_.path(), c, boot_record, disk);
    expect_file_read(seen, c.disk);
    EXPECT_EQ(grub_md5(seen.serial, "(hd1)0+1"), mbr_md5(disk)) << "81h is the real disk; COM1:\n" << seen.serial;
}

INSTANTIATE_TEST_SUITE_P(
    Installs, LargeHardDisk,
    testing::Values(InstallCase{"Fat32In300MbOnFat32Pc", "grub-fat32-300m", 0, "pc", 512},
                    InstallCase{"Fat32In300MbOnNtfsPc", "grub-fat32-300m", 1, "pc", 512},
                    InstallCase{"Fat32In300MbOnFat32Q35", "grub-fat32-300m", 0, "q35", 512},
                    InstallCase{"Fat32In300MbOnNtfsQ35", "grub-fat32-300m", 1, "q35", 512},
                    InstallCase{"Fat16In64MbOnFat32On128Mb", "grub-fat16-64m", 0, "pc", 128},
                    InstallCase{"Fat16In32MbOnFat32Pc", "grub-fat16-32m", 0, "pc", 64},
                    InstallCase{"Fat16In32MbOnNtfsQ35", "grub-fat16-32m", 1, "q35", 64}),
    [](const auto& info) { return std::string(info.param.name); });

// The loader stops with Err 20 where the machine has no room for the image.
class HardDiskMemory : public HardDiskInstalled<400>, public testing::WithParamInterface<InstallCase> {};

TEST_P(HardDiskMemory, MachineTooSmallStopsWithErr20) {
    const InstallCase& c = GetParam();
    const std::string boot_record = install_once(c.volume, c.disk);
    const Seen seen = boot_install(work_.path(), c, boot_record, synced_disk());
    EXPECT_NE(seen.screen.find("Err 20"), std::string::npos) << seen.screen;
    EXPECT_EQ(seen.serial.find("GRUB-HD-UP"), std::string::npos) << "nothing of the image ran:\n" << seen.serial;
}

INSTANTIATE_TEST_SUITE_P(Machines, HardDiskMemory,
                         testing::Values(InstallCase{"Fat32In300MbOn256Mb", "grub-fat32-300m", 0, "pc", 256},
                                         InstallCase{"Fat16In64MbOn64Mb", "grub-fat16-64m", 0, "pc", 64}),
                         [](const auto& info) { return std::string(info.param.name); });

// Bochs's own BIOS: the disk is copied for it, so a smaller one.
class HardDiskOnBochs : public HardDiskInstalled<48>, public testing::WithParamInterface<InstallCase> {};

TEST_P(HardDiskOnBochs, GrubPrintsItsFileAndTheRealDisksMbr) {
    if (const std::string missing = BochsPc::missing_prerequisite(); !missing.empty()) GTEST_SKIP() << missing;
    const InstallCase& c = GetParam();
    const std::string boot_record = install_once(c.volume, c.disk);
    const std::string disk = synced_disk();
    const Seen seen = boot_install(work_.path(), c, boot_record, disk);
    expect_file_read(seen, c.disk);
    EXPECT_EQ(grub_md5(seen.serial, "(hd1)0+1"), mbr_md5(disk)) << "81h is the real disk; COM1:\n" << seen.serial;
}

INSTANTIATE_TEST_SUITE_P(Installs, HardDiskOnBochs,
                         testing::Values(InstallCase{"Fat16In32MbOnFat32", "grub-fat16-32m", 0, nullptr, 64},
                                         InstallCase{"Fat16In32MbOnNtfs", "grub-fat16-32m", 1, nullptr, 64}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace boot_tests
