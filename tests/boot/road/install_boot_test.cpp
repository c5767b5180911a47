// Whole boots of installs made the way an install makes them, through the
// configurator's Linux install path: a disk partitioned by sfdisk whose
// FAT32, FAT16 and NTFS volumes are made by mkfs and mounted (loop devices,
// FUSE); the image and the two boot files copied into a folder of a volume;
// zentrix run on them, patching the boot files with their real sectors. A
// GRUB 2 rescue CD then chainloads the boot record file from that volume in
// QEMU (SeaBIOS), as the NT boot loader would, and the image boots as A:.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string_view>

#include "bochs_pc.h"
#include "grub_rescue.h"
#include "host_tools.h"
#include "installed.h"
#include "layout.h"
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

const VolumeCase kVolumes[] = {{"Fat32", 0, "(hd0,msdos1)"},
                               {"Fat16Logical", 1, "(hd0,msdos5)"},
                               {"NtfsLogical", 2, "(hd0,msdos6)"},
                               {"NtfsPrimary", 3, "(hd0,msdos3)"}};

std::string volume_name(const testing::TestParamInfo<VolumeCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Volumes, InstalledOnVolume, testing::ValuesIn(kVolumes), volume_name);

// Boots until FreeDOS has listed A: on COM1; that listing.
std::string freedos_listing(const fs::path& work, const std::vector<std::string>& args) {
    QemuPc pc(work, args);
    EXPECT_TRUE(pc.running()) << pc.error();
    const bool ended = pc.wait_for([&] { return pc.serial().find("QUORVEX-FREEDOS-END") != std::string::npos; },
                                   std::chrono::seconds(90));
    EXPECT_TRUE(ended) << "COM1:\n" << pc.serial();
    return pc.serial();
}

void expect_freedos_listed_drive_a(const std::string& serial) {
    EXPECT_NE(serial.find("Volume in drive A is FREEDOS"), std::string::npos) << serial;
    EXPECT_NE(serial.find("KERNEL   SYS"), std::string::npos) << serial;
    EXPECT_NE(serial.find("AUTOEXEC BAT"), std::string::npos) << serial;
}

TEST_P(InstalledOnVolume, FreeDosRunsFromTheImage) {
    const std::string image = freedos_image("freedos.img");
    if (image.empty()) GTEST_SKIP() << "FreeDOS fixture absent under ../shared/fixtures";
    const std::string boot_record = install(GetParam().volume, "fdos", "freedos", image);
    const fs::path cd = make_grub_chainloader_cd(work_.path(), GetParam().root, boot_record);
    ASSERT_FALSE(cd.empty());
    expect_freedos_listed_drive_a(freedos_listing(work_.path(), boot_from_cd_args(disk_copy(), cd)));
}

// The same install on Bochs's own BIOS: a suite of its own, so that its
// slower boots run beside the QEMU ones.
class InstalledOnVolumeInBochs : public InstalledOnVolume {};

TEST_P(InstalledOnVolumeInBochs, FreeDosRunsFromTheImageOnBochs) {
    if (const std::string missing = BochsPc::missing_prerequisite(); !missing.empty()) GTEST_SKIP() << missing;
    const std::string image = freedos_image("freedos.img");
    if (image.empty()) GTEST_SKIP() << "FreeDOS fixture absent under ../shared/fixtures";
    const std::string boot_record = install(GetParam().volume, "fdosbochs", "freedos", image);
    const fs::path cd = make_grub_chainloader_cd(work_.path(), GetParam().root, boot_record);
    ASSERT_FALSE(cd.empty());
    BochsPc pc(work_.path(), disk_copy(), cd);
    ASSERT_TRUE(pc.running());
    const bool ended = pc.wait_for([&] { return pc.serial().find("QUORVEX-FREEDOS-END") != std::string::npos; },
                                   std::chrono::seconds(150));
    EXPECT_TRUE(ended) << "COM1:\n" << pc.serial() << "\nBochs:\n" << pc.log();
    expect_freedos_listed_drive_a(pc.serial());
}

INSTANTIATE_TEST_SUITE_P(Volumes, InstalledOnVolumeInBochs, testing::ValuesIn(kVolumes), volume_name);

// The free space a listing of drive A: tells ("1,337,344 bytes free" from
// DOS's DIR, "1 337 344 bytes free" from mdir): the number right before the
// words, its groups of three digits joined by one separator; -1 when there
// is none.
long long bytes_free(const std::string& listing) {
    const std::size_t at = listing.find(" bytes free");
    if (at == std::string::npos) return -1;
    auto digit = [&](std::size_t i) { return listing[i] >= '0' && listing[i] <= '9'; };
    std::string number;
    std::size_t i = at;
    while (true) {
        std::size_t group = i;
        while (group > 0 && digit(group - 1)) --group;
        number.insert(0, listing, group, i - group);
        const bool joined = group >= 2 && std::string_view(", .").find(listing[group - 1]) != std::string_view::npos &&
                            digit(group - 2);
        if (i - group != 3 || !joined) break;
        i = group - 1;
    }
    return number.empty() ? -1 : std::stoll(number);
}

struct FormatCase {
    const char* name;
    const char* geometry;  // mformat's options for the format
    std::uintmax_t bytes;
    const char* size_line;  // as zentrix prints it
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class InstalledFormat : public Installed, public testing::WithParamInterface<FormatCase> {};

// A FreeDOS floppy of each format other than the fixture's own, made by
// mtools from the fixture's boot sector and files: booted through an
// install, DOS lists A: with the free space mtools finds on the image, which
// it can only do by reading the image's FAT through the emulated drive's
// geometry.
TEST_P(InstalledFormat, FreeDosListsDriveAWithItsFreeSpace) {
    const FormatCase& c = GetParam();
    const std::string small = freedos_image("freedos-1440.img");
    if (small.empty()) GTEST_SKIP() << "FreeDOS fixture absent under ../shared/fixtures";
    const fs::path image = work_.path() / (std::string("freedos-") + c.name + ".img");
    const fs::path files = work_.path() / "files";
    fs::remove_all(files);
    fs::create_directories(files);
    const std::string made = "mformat -i " + shell_quote(image.string()) + " -C " + c.geometry + " -v FREEDOS -B " +
                             shell_quote(small) + " :: && mcopy -s -i " + shell_quote(small) + " ::* " +
                             shell_quote(files.string()) + " && mcopy -s -i " + shell_quote(image.string()) + " " +
                             shell_quote(files.string()) + "/* ::";
    const ToolResult result = run_tool(made);
    ASSERT_EQ(result.status, 0) << result.output;
    ASSERT_EQ(fs::file_size(image), c.bytes);
    const ToolResult listed = run_tool("mdir -i " + shell_quote(image.string()) + " ::");
    const long long free_on_image = bytes_free(listed.output);
    ASSERT_GT(free_on_image, 0) << listed.output;

    const std::string folder = std::string("fd") + c.name;
    const std::string boot_record = install(0, folder, "freedos", image.string());
    EXPECT_NE(last_output_.find(c.size_line), std::string::npos) << last_output_;
    const fs::path cd = make_grub_chainloader_cd(work_.path(), "(hd0,msdos1)", boot_record);
    ASSERT_FALSE(cd.empty());
    const std::string serial = freedos_listing(work_.path(), boot_from_cd_args(disk_copy(), cd));
    expect_freedos_listed_drive_a(serial);
    EXPECT_EQ(bytes_free(serial), free_on_image) << serial;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, InstalledFormat,
    testing::Values(FormatCase{"360", "-f 360", 368640, "disk image size 360k"},
                    FormatCase{"720", "-f 720", 737280, "disk image size 720k"},
                    FormatCase{"1200", "-f 1200", 1228800, "disk image size 1200k"},
                    FormatCase{"dmf1680", "-t 80 -h 2 -s 21", 1720320, "disk image size 1680k"},
                    FormatCase{"1722", "-t 82 -h 2 -s 21", 1763328, "disk image size 1722k"},
                    // 36 sectors a track, two sectors a cluster
                    FormatCase{"2880", "-f 2880", 2949120, "disk image size 2880k"}),
    [](const auto& info) { return std::string("Image") + info.param.name; });

// The install on the second hard disk: zentrix names it (hd1), GRUB starts
// the boot record with DL = 81h, and the loader reads itself and the image
// from that disk.
TEST_F(Installed, SecondHardDiskBoots) {
    const fs::path first = work_.path() / "first.img";
    std::ofstream(first, std::ios::binary).close();
    fs::resize_file(first, 8u << 20);
    const std::string boot_record =
        install(0, "second", "diag", QUORVEX_DIAG_1440, first.string() + ":" + disk_->image());
    EXPECT_NE(last_output_.find("-d: (hd1,0)"), std::string::npos) << last_output_;
    const fs::path cd = make_grub_chainloader_cd(work_.path(), "(hd1,msdos1)", boot_record);
    ASSERT_FALSE(cd.empty());
    const DiagReport report = boot_until_diag_done(
        work_.path(), {"-drive", "file=" + first.string() + ",format=raw,if=ide,index=0,snapshot=on", "-drive",
                       "file=" + disk_copy() + ",format=raw,if=ide,index=1,snapshot=on", "-drive",
                       "file=" + cd.string() + ",format=raw,media=cdrom,if=ide,index=2", "-boot", "d"});
    expect_emulated_drive_passes(report, {"1", "18", "36", "127", "160"});
}

// An image in many pieces on NTFS: written 64 KB at a time, each piece
// followed by 64 KB of another file, which is deleted before zentrix runs.
TEST_F(Installed, ImageFragmentedOnNtfsBoots) {
    const Partition& ntfs = disk_->partitions()[2];
    const fs::path folder = fs::path(ntfs.mount) / "frag";
    fs::create_directories(folder);
    const auto bytes = read_bytes(QUORVEX_DIAG_1440);
    const std::size_t piece = 64 * 1024;
    {
        std::ofstream image(folder / "diag.img", std::ios::binary);
        std::ofstream filler(folder / "filler", std::ios::binary);
        const std::string gap(piece, 'Z');
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            image.write(reinterpret_cast<const char*>(bytes.data() + at),
                        static_cast<std::streamsize>(std::min(piece, bytes.size() - at)));
            image.flush();
            filler << gap;
            filler.flush();
        }
        ASSERT_TRUE(image && filler);
    }
    fs::remove(folder / "filler");
    const std::string boot_record = install(2, "frag", "diag", (folder / "diag.img").string());
    const auto table = last_output_.substr(last_output_.find("disk image("));
    EXPECT_NE(table.substr(0, table.find(')')).find(','), std::string::npos) << "not fragmented: " << last_output_;
    const fs::path cd = make_grub_chainloader_cd(work_.path(), "(hd0,msdos6)", boot_record);
    ASSERT_FALSE(cd.empty());
    const DiagReport report = boot_until_diag_done(work_.path(), boot_from_cd_args(disk_copy(), cd));
    expect_emulated_drive_passes(report, {"1", "18", "36", "127", "160"});
}

// The disk as QEMU may write it: the boot, the floppy's write test on the
// emulated A: included, leaves every byte of it as it was.
TEST_F(Installed, BootLeavesTheDiskUnchanged) {
    const std::string boot_record = install(0, "same", "diag", QUORVEX_DIAG_1440);
    const fs::path cd = make_grub_chainloader_cd(work_.path(), "(hd0,msdos1)", boot_record);
    ASSERT_FALSE(cd.empty());
    const std::string disk = disk_copy();
    const auto before = read_bytes(disk);
    const DiagReport report = boot_until_diag_done(
        work_.path(), {"-drive", "file=" + disk + ",format=raw,if=ide,index=0", "-drive",
                       "file=" + cd.string() + ",format=raw,media=cdrom,if=ide,index=2", "-boot", "d"});
    EXPECT_TRUE(report.has("DIAG write OK")) << report.text();
    const auto after = read_bytes(disk);
    ASSERT_EQ(after.size(), before.size());
    std::size_t first_change = before.size();
    for (std::size_t i = 0; i < before.size() && first_change == before.size(); ++i)
        if (before[i] != after[i]) first_change = i;
    EXPECT_EQ(first_change, before.size()) << "changed at sector " << first_change / 512;
}

// The screen of a QEMU boot from the GRUB CD once `line` is on it (or after
// a minute), rows joined by line feeds.
std::string screen_once(const fs::path& work, const std::vector<std::string>& args, const std::string& line) {
    QemuPc pc(work, args);
    EXPECT_TRUE(pc.running()) << pc.error();
    return pc.screen_once(line);
}

// The image file rewritten after the install with another image of the same
// size: the loader reads the installed sectors, finds that they no longer
// hold the image that was installed and refuses; a new install boots it.
// (An image deleted and copied anew onto other sectors boots as installed
// for as long as its old sectors still hold it byte for byte: the check
// proves the bytes the loader boots.)
TEST_F(Installed, ReplacedImageIsRefusedUntilInstalledAgain) {
    const std::string boot_record = install(0, "swap", "diag", QUORVEX_DIAG_1440);
    const fs::path folder = fs::path(disk_->partitions()[0].mount) / "swap";
    const fs::path other = work_.path() / "other.img";
    const ToolResult made = run_tool("mkfs.fat -C -n OTHER " + shell_quote(other.string()) + " 1440");
    ASSERT_EQ(made.status, 0) << made.output;
    {
        const auto bytes = read_bytes(other.string());
        std::fstream image(folder / "diag.img", std::ios::binary | std::ios::in | std::ios::out);
        image.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(image.good()) << "cannot rewrite " << folder / "diag.img";
    }
    const fs::path cd = make_grub_chainloader_cd(work_.path(), "(hd0,msdos1)", boot_record);
    ASSERT_FALSE(cd.empty());
    const std::string refusal = "Err 19: This is not the image installed; run the setup again";
    std::string text = screen_once(work_.path(), boot_from_cd_args(disk_copy(), cd), refusal);
    EXPECT_NE(text.find("Msg 11: Loading floppy image\n\n" + refusal + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Msg 12"), std::string::npos) << text;

    // Installed again, as the setup installs: the image copied beside new
    // boot files. It boots (mkfs.fat's boot code then says it is no system disk).
    const std::string again = install(0, "swap", "again", (folder / "diag.img").string());
    const fs::path cd_again = make_grub_chainloader_cd(work_.path(), "(hd0,msdos1)", again);
    ASSERT_FALSE(cd_again.empty());
    text = screen_once(work_.path(), boot_from_cd_args(disk_copy(), cd_again), "Msg 12: Floppy image loaded");
    EXPECT_NE(text.find("Msg 11: Loading floppy image\nMsg 12: Floppy image loaded\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Err 19"), std::string::npos) << text;
}

// A disk over 1 TiB (a sparse file) whose FAT32 volume starts at sector
// 2^31 + 2048, past the 1 TiB mark: every sector number in the boot files is
// above 2^31, which only unsigned 32-bit sectors carry, and the boot record
// and the loader reach them by packet (LBA) reads.
class InstalledPast1TiB : public Installed {
protected:
    static constexpr std::int64_t VOLUME_START = (std::int64_t{1} << 31) + 2048;
    static constexpr std::int64_t VOLUME_SECTORS = 65536;

    static void SetUpTestSuite() {
        skip_reason_ = LoopDisk::missing_prerequisite();
        if (!skip_reason_.empty()) return;
        disk_ = new LoopDisk(VOLUME_START + VOLUME_SECTORS + 2048, {{VOLUME_START, VOLUME_SECTORS, "fat32", "", ""}});
        if (!disk_->error().empty()) skip_reason_ = "can't make a sparse disk over 1 TiB: " + disk_->error();
    }
};

TEST_F(InstalledPast1TiB, DiagnosticFloppyBoots) {
    const std::string boot_record = install(0, "boot", "diag", QUORVEX_DIAG_1440);
    EXPECT_NE(last_output_.find("-d: (hd0,0)"), std::string::npos) << last_output_;
    // The loader's first sector, as the boot record holds it: on the volume,
    const Partition& volume = disk_->partitions()[0];
    const auto record = read_bytes(fs::path(volume.mount) / "boot" / "diag.bin");
    std::uint32_t first = 0;
    for (int i = 3; i >= 0; --i) first = (first << 8) | record[layout::STAGE1_STAGE2_SECTOR + static_cast<std::size_t>(i)];
    EXPECT_GE(first, static_cast<std::uint32_t>(VOLUME_START));
    EXPECT_LT(first, static_cast<std::uint32_t>(VOLUME_START + VOLUME_SECTORS));
    // and every sector printed as the unsigned number it is.
    EXPECT_FALSE(std::regex_search(last_output_, std::regex("[(=,]-[0-9]"))) << "a sector printed negative:\n"
                                                                            << last_output_;

    const fs::path cd = make_grub_chainloader_cd(work_.path(), "(hd0,msdos1)", boot_record);
    ASSERT_FALSE(cd.empty());
    // QEMU writes nothing to the disk (snapshot): no copy of 1 TiB is made.
    disk_->sync();
    const DiagReport report = boot_until_diag_done(work_.path(), boot_from_cd_args(disk_->image(), cd));
    expect_emulated_drive_passes(report, {"1", "18", "36", "127", "160"});
}

}  // namespace
}  // namespace boot_tests
