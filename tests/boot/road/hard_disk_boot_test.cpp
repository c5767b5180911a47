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

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "bochs_pc.h"
#include "grub_rescue.h"
#include "hard_disk_installed.h"
#include "qemu_pc.h"
#include "layout.h"
#include "run_process.h"
#include "work_dir.h"

namespace boot_tests {
namespace {

using testing_support::LoopDisk;
using testing_support::Partition;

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

class LargeHardDisk : public HardDiskInstalled<400>, public testing::WithParamInterface<InstallCase> {};

TEST_P(LargeHardDisk, GrubPrintsItsFileAndTheRealDisksMbr) {
    const InstallCase& c = GetParam();
    const std::string boot_record = install_once(c.volume, c.disk);
    ASSERT_FALSE(boot_record.empty()) << "zentrix installed the image";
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
    ASSERT_FALSE(boot_record.empty()) << "zentrix installed the image";
    const Seen seen = boot_install(work_.path(), c, boot_record, synced_disk());
    // the image's size in MB (its name's) and the memory found, less than the machine's
    const std::string image_mb = std::string(c.disk).substr(std::string(c.disk).rfind('-') + 1);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(seen.screen, found,
                                  std::regex("Err 20: The image needs " + image_mb.substr(0, image_mb.size() - 1) +
                                             " MB; this machine has ([0-9]+) MB above 1 MB")))
        << seen.screen;
    EXPECT_LT(std::stoi(found[1]), c.mb) << seen.screen;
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
    ASSERT_FALSE(boot_record.empty()) << "zentrix installed the image";
    const std::string disk = synced_disk();
    const Seen seen = boot_install(work_.path(), c, boot_record, disk);
    expect_file_read(seen, c.disk);
    EXPECT_EQ(grub_md5(seen.serial, "(hd1)0+1"), mbr_md5(disk)) << "81h is the real disk; COM1:\n" << seen.serial;
}

INSTANTIATE_TEST_SUITE_P(Installs, HardDiskOnBochs,
                         testing::Values(InstallCase{"Fat16In32MbOnFat32", "grub-fat16-32m", 0, nullptr, 64},
                                         InstallCase{"Fat16In32MbOnNtfs", "grub-fat16-32m", 1, nullptr, 64}),
                         [](const auto& info) { return std::string(info.param.name); });

// The runs of a file on a FAT volume as sleuthkit reads them (its sectors
// from istat, a new run where one is not the last plus one); 0 when the
// file is not found.
std::size_t runs_of(const std::string& device, const std::string& path) {
    const ToolResult inode = run_tool("ifind -f fat -n " + shell_quote(path) + " " + shell_quote(device));
    const ToolResult stat = run_tool("istat -f fat " + shell_quote(device) + " " + inode.output);
    const std::size_t list = stat.output.find("Sectors:");
    if (inode.status != 0 || stat.status != 0 || list == std::string::npos) return 0;
    std::istringstream in(stat.output.substr(list + 8));
    std::size_t runs = 0;
    long long last = -2;
    for (long long sector; in >> sector; last = sector)
        if (sector != last + 1) ++runs;
    return runs;
}

// Whether a process holds `device` open (its FUSE daemon still writing).
bool device_held(const std::string& device) {
    std::error_code ec;
    for (const auto& process : fs::directory_iterator("/proc", ec)) {
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", ec)) {
            std::error_code link_ec;
            if (fs::read_symlink(fd.path(), link_ec) == device) return true;
        }
    }
    return false;
}

// Unmounts the FUSE volume `p` and waits until its daemon has written its
// last sector and let go of the device.
void unmount(const Partition& p) {
    EXPECT_EQ(run_tool("fusermount -u " + shell_quote(p.mount)).status, 0);
    for (int i = 0; i < 100 && device_held(p.loop); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(device_held(p.loop)) << p.loop << " still held after its unmount";
}

// On a FAT32 volume, its FSInfo's next free cluster set to "not known", so
// that the next file is allocated from the volume's first free cluster on,
// not after the last one allocated.
void forget_next_free(const std::string& device) {
    std::fstream volume(device, std::ios::in | std::ios::out | std::ios::binary);
    char boot[512] = {};
    volume.read(boot, sizeof boot);
    if (std::string(boot + 0x52, 5) != "FAT32") return;
    const std::streamoff fsinfo = static_cast<unsigned char>(boot[0x30]) | static_cast<unsigned char>(boot[0x31]) << 8;
    volume.seekp(fsinfo * 512 + 492);
    volume.write("\xff\xff\xff\xff", 4);
    EXPECT_TRUE(volume.good()) << device;
}

// A FAT volume of one sector a cluster filled the way that leaves holes:
// `pairs` pairs of a kept file of `keep` bytes and a dropped one of `hole`
// bytes (mtools, on the unmounted volume, allocates the first free
// clusters), a filler over the rest, the dropped files deleted; then the
// file `image` written into the holes as fold/disk.img and the volume
// mounted again. Its runs on the volume.
std::size_t write_into_holes(const Partition& p, const fs::path& work, std::size_t pairs, std::size_t keep,
                             std::size_t hole, const std::string& image) {
    unmount(p);
    const fs::path fill = work / "fill";
    fs::create_directories(fill);
    std::string files;
    for (std::size_t i = 0; i < pairs; ++i) {
        const std::string k = "k" + std::to_string(i), d = "d" + std::to_string(i);
        write_bytes(fill / k, testing_support::Bytes(keep, 0x4b));
        write_bytes(fill / d, testing_support::Bytes(hole, 0x44));
        files += " " + k + " " + d;
    }
    // fusefat leaves the FAT's second entry as 8000h, which mtools' check takes for no FAT
    const std::string dev = "-i " + shell_quote(p.loop);
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    ToolResult done = run_tool("cd " + shell_quote(fill.string()) + " && mmd " + dev + " ::fill ::fold && mcopy " + dev +
                               files + " ::fill/");
    EXPECT_EQ(done.status, 0) << done.output.substr(done.output.size() - std::min<std::size_t>(done.output.size(), 2000));
    // the rest of the volume, less room for the image's directory entry
    const ToolResult free = run_tool("mdir " + dev + " :: | sed -n 's/.* \\([0-9 ]*\\) bytes free.*/\\1/p' | tr -d ' '");
    const long long rest = std::atoll(free.output.c_str()) - static_cast<long long>(pairs * hole) - 8192;
    done = run_tool("head -c " + std::to_string(std::max(rest, 0LL)) + " /dev/zero > " +
                    shell_quote((work / "filler").string()) + " && mcopy " + dev + " " +
                    shell_quote((work / "filler").string()) + " ::filler && mdel " + dev + " '::fill/d*'");
    EXPECT_EQ(done.status, 0) << done.output;
    forget_next_free(p.loop);
    done = run_tool("mcopy " + dev + " " + shell_quote(image) + " ::fold/disk.img");
    EXPECT_EQ(done.status, 0) << done.output;
    unsetenv("MTOOLS_SKIP_CHECK");
    const std::size_t runs = runs_of(p.loop, "/fold/disk.img");
    done = run_tool("fusefat -o rw+,fsname=" + p.loop + " " + p.loop + " " + shell_quote(p.mount));
    EXPECT_EQ(done.status, 0) << done.output;
    return runs;
}

// A hard-disk image of 2 MB (sfdisk's table, one partition) whose sectors
// are numbered, for the refusal: it never boots.
fs::path small_hard_disk(const fs::path& work) {
    const fs::path image = work / "small.img";
    const ToolResult made = run_tool("truncate -s 2M " + shell_quote(image.string()) +
                                     " && printf 'label: dos\\nstart=63, type=6\\n' | sfdisk -q " +
                                     shell_quote(image.string()));
    EXPECT_EQ(made.status, 0) << made.output;
    return image;
}

class HardDiskInPieces : public HardDiskInstalled<64> {};

TEST_F(HardDiskInPieces, ImageInTheHolesOfAFullVolumeBoots) {
    const Partition& p = disk_->partitions()[0];
    const std::size_t runs = write_into_holes(p, work_.path(), 560, 4096, 65536, grub_disk("grub-fat16-32m").string());
    EXPECT_GE(runs, 500u) << "the image lies in pieces";
    const std::string boot_record = install(0, "fold", "disk", p.mount + "/fold/disk.img");
    ASSERT_FALSE(HasFailure()) << "zentrix installed the image";
    const InstallCase c{"Pieces", "grub-fat16-32m", 0, "pc", 64};
    const std::string disk = synced_disk();
    const Seen seen = boot_install(work_.path(), c, boot_record, disk);
    expect_file_read(seen, c.disk);
}

TEST_F(HardDiskInPieces, ImageInMorePiecesThanTheRunListHoldsIsRefused) {
    const Partition& p = disk_->partitions()[2];
    const std::size_t runs = write_into_holes(p, work_.path(), 4200, 512, 512, small_hard_disk(work_.path()).string());
    ASSERT_GT(runs, static_cast<std::size_t>(layout::RUN_LIST_MAX_RUNS));
    const fs::path at = fs::path(p.mount) / "fold";
    write_bytes(at / "disk.bin", read_bytes(work_.stage1()));
    write_bytes(at / "disk.dsk", read_bytes(work_.loader()));
    testing_support::ProcessOptions options;
    options.environment = {{"ZENTRIX_DISKS", disk_->image()}};
    const auto run = testing_support::run_process(
        QUORVEX_ZENTRIX, {"-1", (at / "disk.bin").string(), "-2", (at / "disk.dsk").string(), "-i", (at / "disk.img").string()},
        options);
    EXPECT_NE(run.exit_code, 1) << run.out << run.err;
    const std::string said = run.out + run.err;
    EXPECT_NE(said.find(std::to_string(runs) + " pieces"), std::string::npos) << said;
    EXPECT_NE(said.find("defragment"), std::string::npos) << said;
    EXPECT_EQ(read_bytes(at / "disk.bin"), read_bytes(work_.stage1())) << "nothing written";
    EXPECT_EQ(read_bytes(at / "disk.dsk"), read_bytes(work_.loader())) << "nothing written";
}

}  // namespace
}  // namespace boot_tests
