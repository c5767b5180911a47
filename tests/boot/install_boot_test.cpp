// Whole boots of installs made the way an install makes them, through the
// configurator's Linux install path: a disk partitioned by sfdisk whose
// FAT32, FAT16 and NTFS volumes are made by mkfs and mounted (loop devices,
// FUSE); the image and the two boot files copied into a folder of a volume;
// zentrix run on them, patching the boot files with their real sectors. A
// GRUB 2 rescue CD then chainloads the boot record file from that volume in
// QEMU (SeaBIOS), as the NT boot loader would, and the image boots as A:.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "grub_rescue.h"
#include "host_tools.h"
#include "loop_disk.h"
#include "qemu_diag.h"
#include "qemu_pc.h"
#include "run_process.h"
#include "work_dir.h"

namespace boot_tests {
namespace {

namespace fs = std::filesystem;
using testing_support::LoopDisk;
using testing_support::Partition;
using testing_support::read_bytes;
using testing_support::write_bytes;

// One disk for the suite, as the configurator's own disk tests use it.
class Installed : public testing::Test {
protected:
    static void SetUpTestSuite() {
        skip_reason_ = LoopDisk::missing_prerequisite();
        if (!skip_reason_.empty()) return;
        disk_ = new LoopDisk;
        if (!disk_->error().empty()) skip_reason_ = "can't make the disk: " + disk_->error();
    }
    static void TearDownTestSuite() {
        delete disk_;
        disk_ = nullptr;
    }
    void SetUp() override {
        if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
    }

    // Installs `image` as <folder>/<name>.img beside <name>.bin and
    // <name>.dsk on volume `volume` and runs zentrix on them; returns the
    // boot record's path on the volume, for GRUB. Names in lower case: the
    // FAT reader matches the lower-cased path against long names as stored,
    // and fusefat keeps the long name as given.
    std::string install(int volume, const std::string& folder, const std::string& name, const std::string& image) {
        const Partition& p = disk_->partitions()[static_cast<std::size_t>(volume)];
        const fs::path at = fs::path(p.mount) / folder;
        fs::create_directories(at);
        // fusefat offers plain reads and writes only
        write_bytes(at / (name + ".img"), read_bytes(image));
        write_bytes(at / (name + ".bin"), read_bytes(work_.stage1()));
        write_bytes(at / (name + ".dsk"), read_bytes(work_.loader()));
        testing_support::ProcessOptions options;
        options.environment = {{"ZENTRIX_DISKS", disk_->image()}};
        const auto run = testing_support::run_process(
            QUORVEX_ZENTRIX,
            {"-1", (at / (name + ".bin")).string(), "-2", (at / (name + ".dsk")).string(), "-i",
             (at / (name + ".img")).string()},
            options);
        EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
        return "/" + folder + "/" + name + ".bin";
    }

    // A copy of the disk as it is now, for QEMU.
    std::string disk_copy() {
        disk_->sync();
        const fs::path copy = work_.path() / "disk.img";
        fs::copy_file(disk_->image(), copy, fs::copy_options::overwrite_existing);
        return copy.string();
    }

    testing_support::WorkDir work_;
    static inline LoopDisk* disk_ = nullptr;
    static inline std::string skip_reason_;
};

struct VolumeCase {
    const char* name;
    int volume;        // index in the disk's partitions
    const char* root;  // the volume as GRUB names it
};

void PrintTo(const VolumeCase& c, std::ostream* os) { *os << c.name; }

class InstalledOnVolume : public Installed, public testing::WithParamInterface<VolumeCase> {};

TEST_P(InstalledOnVolume, DiagnosticFloppyBootsAndPassesItsChecks) {
    const std::string boot_record = install(GetParam().volume, "boot", "diag", QUORVEX_DIAG_1440);
    const fs::path cd = make_grub_chainloader_cd(work_.path(), GetParam().root, boot_record);
    ASSERT_FALSE(cd.empty());
    const DiagReport report = boot_until_diag_done(work_.path(), boot_from_cd_args(disk_copy(), cd));
    expect_emulated_drive_passes(report, {"1", "18", "36", "127", "160"});
}

INSTANTIATE_TEST_SUITE_P(Volumes, InstalledOnVolume,
                         testing::Values(VolumeCase{"Fat32", 0, "(hd0,msdos1)"},
                                         VolumeCase{"Fat16Logical", 1, "(hd0,msdos5)"},
                                         VolumeCase{"NtfsLogical", 2, "(hd0,msdos6)"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Installed, FreeDosRunsFromTheImage) {
    const fs::path fixture = fs::path(QUORVEX_SOURCE_DIR) / "../shared/fixtures/freedos-1440.img";
    if (!fs::exists(fixture)) GTEST_SKIP() << "FreeDOS fixture absent: " << fixture;
    const fs::path image = work_.path() / "freedos.img";
    fs::copy_file(fixture, image);
    const fs::path autoexec = work_.path() / "AUTOEXEC.BAT";
    std::ofstream(autoexec, std::ios::binary) << "@ECHO OFF\r\nECHO QUORVEX-FREEDOS-UP > COM1\r\nDIR A: > COM1\r\n"
                                                 "ECHO QUORVEX-FREEDOS-END > COM1\r\n";
    const ToolResult copied = run_tool("mcopy -o -i " + shell_quote(image.string()) + " " +
                                       shell_quote(autoexec.string()) + " ::AUTOEXEC.BAT");
    ASSERT_EQ(copied.status, 0) << copied.output;

    const std::string boot_record = install(0, "fdos", "freedos", image.string());
    const fs::path cd = make_grub_chainloader_cd(work_.path(), "(hd0,msdos1)", boot_record);
    ASSERT_FALSE(cd.empty());
    QemuPc pc(work_.path(), boot_from_cd_args(disk_copy(), cd));
    ASSERT_TRUE(pc.running()) << pc.error();
    const bool ended = pc.wait_for([&] { return pc.serial().find("QUORVEX-FREEDOS-END") != std::string::npos; },
                                   std::chrono::seconds(90));
    const std::string serial = pc.serial();
    ASSERT_TRUE(ended) << "COM1:\n" << serial;
    EXPECT_NE(serial.find("Volume in drive A is FREEDOS"), std::string::npos) << serial;
    EXPECT_NE(serial.find("KERNEL   SYS"), std::string::npos) << serial;
    EXPECT_NE(serial.find("AUTOEXEC BAT"), std::string::npos) << serial;
}

}  // namespace
}  // namespace boot_tests
