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
#include <map>
#include <sstream>
#include <thread>

#include "bochs_pc.h"
#include "grub_rescue.h"
#include "installed.h"
#include "layout.h"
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
// a small FAT16 primary of one sector a cluster (for an image in shreds).
template <int Mb>
class HardDiskInstalled : public Installed {
protected:
    static constexpr std::int64_t kVolume = Mb * 2048LL, kShreds = 8 * 2048LL;
    static void SetUpTestSuite() {
        skip_reason_ = LoopDisk::missing_prerequisite();
        if (!skip_reason_.empty()) return;
        const std::int64_t third = 2048 + 2 * kVolume;
        disk_ = new LoopDisk(static_cast<std::uint64_t>(third + kShreds + 2048),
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

void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

const char* const kRoots[] = {"(hd0,msdos1)", "(hd0,msdos2)", "(hd0,msdos3)"};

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

// The diagnostic hard disk: its program (boot/diagnostic/diag_hd.asm) in
// sectors 0.., the rest bytes of a seeded generator; 32 cylinders of 16
// heads of 63 sectors, as its partition's end CHS values say.
constexpr std::size_t kDiagSectors = 32 * 16 * 63;

fs::path diag_hard_disk(const fs::path& work) {
    testing_support::Bytes image = read_bytes(QUORVEX_DIAG_HD_PROGRAM);
    std::uint32_t x = 0x2545f491;
    for (std::size_t i = image.size(); i < kDiagSectors * 512; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        image.push_back(static_cast<std::uint8_t>(x));
    }
    const fs::path path = work / "diag-hd.img";
    write_bytes(path, image);
    return path;
}

// The CRC-32 (zlib's) of what `command` prints, read from gzip's trailer:
// upper-case hex, as the program prints it.
std::string crc32_of(const std::string& command) {
    const ToolResult crc = run_tool(command + " | gzip -c | tail -c 8 | od -An -tx4 -N4 | tr -d ' \\n' | tr a-f A-F");
    EXPECT_EQ(crc.status, 0) << crc.output;
    return crc.output;
}

// The program's lines by their first word after "HDDIAG", each as its
// NAME=VALUE words (and "line" the whole line).
using DiagLines = std::map<std::string, std::map<std::string, std::string>>;

DiagLines diag_lines(const std::string& serial) {
    DiagLines lines;
    std::istringstream in(serial);
    for (std::string line; std::getline(in, line);) {
        std::erase(line, '\r');
        const std::size_t at = line.find("HDDIAG ");
        if (at == std::string::npos) continue;
        std::istringstream words(line.substr(at + 7));
        std::string key, word;
        words >> key;
        auto& fields = lines[key.substr(0, key.find('='))];
        fields["line"] = line.substr(at);
        if (key.find('=') != std::string::npos) fields[key.substr(0, key.find('='))] = key.substr(key.find('=') + 1);
        while (words >> word)
            if (const std::size_t eq = word.find('='); eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return lines;
}

// What the emulated drive must answer for the diagnostic disk `image`, the
// machine having one disk of its own, whose sector 0 is `real_disk`'s.
void expect_emulated_disk(const DiagLines& d, const fs::path& image, const std::string& real_disk) {
    auto field = [&](const char* line, const char* name) {
        const auto it = d.find(line);
        return it == d.end() || !it->second.count(name) ? std::string("(none)") : it->second.at(name);
    };
    const std::string whole = crc32_of("cat " + shell_quote(image.string()));
    const std::string sectors = std::to_string(kDiagSectors);
    const std::pair<const char*, const char*> cf_zero[] = {{"08", "CF"}, {"15", "CF"}, {"41", "CF"}, {"48", "CF"},
                                                         {"chs", "CF"}, {"lba", "CF"}, {"81", "CF"}};
    for (const auto& [line, name] : cf_zero) EXPECT_EQ(field(line, name), "0") << line;
    EXPECT_EQ(field("drive", "drive"), "80");
    EXPECT_EQ(field("08", "CX"), "1F3F") << "31 cylinders up, 63 sectors";
    EXPECT_EQ(field("08", "DX"), "0F02") << "15 heads up, two hard disks";
    EXPECT_EQ(field("15", "AX").substr(0, 2), "03") << "a hard disk";
    EXPECT_EQ(field("15", "CX") + field("15", "DX"), "00007E00") << "its sectors";
    EXPECT_EQ(field("41", "BX"), "AA55");
    EXPECT_TRUE(std::stoul("0" + field("41", "CX").substr(0, 4), nullptr, 16) & 1) << "packet functions";
    EXPECT_EQ(field("48", "cyl"), "00000020");
    EXPECT_EQ(field("48", "heads"), "00000010");
    EXPECT_EQ(field("48", "spt"), "0000003F");
    EXPECT_EQ(field("48", "sectors"), "0000000000007E00");
    EXPECT_EQ(field("48", "bps"), "0200");
    EXPECT_EQ(field("chs", "sectors") + " " + field("chs", "crc"), sectors + " " + whole) << "read by CHS";
    EXPECT_EQ(field("lba", "sectors") + " " + field("lba", "crc"), sectors + " " + whole) << "read by packets";
    EXPECT_EQ(field("write", "line"), "HDDIAG write OK");
    EXPECT_EQ(field("81", "crc"), crc32_of("head -c 512 " + shell_quote(real_disk))) << "81h is the real disk";
    EXPECT_TRUE(d.count("done"));
}

// The reference: the program on QEMU's own disk reads all of it both ways
// and writes its last sector (SeaBIOS's own geometry leaves a cylinder out).
TEST(DiagHardDiskOnOwnDrive, ReadsTheWholeDiskAndWrites) {
    testing_support::WorkDir work;
    const fs::path image = diag_hard_disk(work.path());
    QemuPc pc(work.path(), {"-drive", "file=" + image.string() + ",format=raw,snapshot=on"});
    ASSERT_TRUE(pc.running()) << pc.error();
    pc.wait_for([&] { return pc.serial().find("HDDIAG done") != std::string::npos; }, std::chrono::seconds(120));
    const DiagLines d = diag_lines(pc.serial());
    ASSERT_TRUE(d.count("done")) << pc.serial();
    EXPECT_EQ(d.at("lba").at("crc"), crc32_of("cat " + shell_quote(image.string()))) << pc.serial();
    EXPECT_EQ(d.at("lba").at("sectors"), std::to_string(kDiagSectors));
    EXPECT_EQ(d.at("write").at("line"), "HDDIAG write OK");
}

class DiagHardDisk : public HardDiskInstalled<48>, public testing::WithParamInterface<InstallCase> {};

TEST_P(DiagHardDisk, EmulatedDriveAnswersAsTheImageAndPassesOn81h) {
    const InstallCase& c = GetParam();
    if (c.machine == nullptr)
        if (const std::string missing = BochsPc::missing_prerequisite(); !missing.empty()) GTEST_SKIP() << missing;
    const fs::path image = diag_hard_disk(work_.path());
    const std::string boot_record = install(c.volume, std::string("dg") + c.name, "diag", image.string());
    ASSERT_FALSE(HasFailure()) << "zentrix installed the image";
    const std::string disk = synced_disk();
    const fs::path cd = make_grub_chainloader_cd(work_.path(), kRoots[c.volume], boot_record);
    ASSERT_FALSE(cd.empty());
    std::string serial;
    if (c.machine != nullptr) {
        std::vector<std::string> args = {"-machine", c.machine, "-m", std::to_string(c.mb)};
        const auto cd_args = boot_from_cd_args(disk, cd);
        args.insert(args.end(), cd_args.begin(), cd_args.end());
        QemuPc pc(work_.path(), args);
        ASSERT_TRUE(pc.running()) << pc.error();
        pc.wait_for([&] { return pc.serial().find("HDDIAG done") != std::string::npos; }, std::chrono::seconds(180));
        serial = pc.serial();
    } else {
        BochsPc pc(work_.path(), disk, cd);
        ASSERT_TRUE(pc.running());
        pc.wait_for([&] { return pc.serial().find("HDDIAG done") != std::string::npos; }, std::chrono::seconds(400));
        serial = pc.serial() + "\nBochs:\n" + pc.log().substr(0, 4000);
    }
    expect_emulated_disk(diag_lines(serial), image, disk);
    if (HasFailure()) ADD_FAILURE() << "COM1:\n" << serial;
}

INSTANTIATE_TEST_SUITE_P(Installs, DiagHardDisk,
                         testing::Values(InstallCase{"Fat32Pc", "", 0, "pc", 64},
                                         InstallCase{"NtfsPc", "", 1, "pc", 64},
                                         InstallCase{"Fat32Q35", "", 0, "q35", 64},
                                         InstallCase{"NtfsBochs", "", 1, nullptr, 64}),
                         [](const auto& info) { return std::string(info.param.name); });

// With and without HimemX: the GRUB disk `name` copied, its grub.cfg
// starting the real floppy drive's boot sector after its MD5 line (drive 00h
// is the BIOS's), with DATA.BIN in MEMFILL.COM's pattern on it; in the
// floppy drive the FreeDOS fixture, HimemX loaded or not, whose AUTOEXEC.BAT
// runs MEMFILL.COM (it fills the extended memory the BIOS reports), copies
// C:\DATA.BIN (the image's partition, drive 80h) to A: and runs MEMFILL.COM
// again, which checks the copy: the image was intact after HimemX and the
// fill. The fixtures (FreeDOS, GPL; HimemX 3.35, GPL/Artistic) are used,
// not copied.
constexpr std::size_t kMemfillBytes = 512 * 1024;
const fs::path kFixtures = fs::path(QUORVEX_SOURCE_DIR) / "../shared/fixtures";

void mtools_put(const std::string& image, const fs::path& file, const std::string& name) {
    const ToolResult put = run_tool("mcopy -o -i " + shell_quote(image) + " " + shell_quote(file.string()) + " ::" + name);
    EXPECT_EQ(put.status, 0) << put.output;
}

void mtools_put_text(const std::string& image, const fs::path& work, const std::string& name, const std::string& text) {
    std::ofstream(work / name, std::ios::binary) << text;
    mtools_put(image, work / name, name);
}

fs::path floppy_starting_disk(const fs::path& work, const std::string& name) {
    const fs::path disk = work / (name + "-floppy.img");
    fs::copy_file(grub_disk(name), disk, fs::copy_options::overwrite_existing);
    // FreeDOS reads a partition of type 06h by the table's CHS values, which
    // sfdisk wrote for a geometry of its own: marked 0Eh (FAT16, LBA) it
    // takes the LBA fields, as on QEMU's own disk.
    auto bytes = read_bytes(disk);
    if (bytes[0x1c2] == 0x06) bytes[0x1c2] = 0x0e;
    write_bytes(disk, bytes);
    const std::string partition = disk.string() + "@@1M";
    testing_support::Bytes data(kMemfillBytes);
    for (std::size_t i = 0; i < kMemfillBytes; ++i) data[i] = static_cast<std::uint8_t>(i + 7 * (i / 512));
    write_bytes(work / "DATA.BIN", data);
    mtools_put(partition, work / "DATA.BIN", "DATA.BIN");
    mtools_put_text(partition, work, "grub.cfg",
                    "echo GRUB-HD-UP\nmd5sum /data.bin\nset root=(fd0)\nchainloader +1\nboot\n");
    mtools_put(partition, work / "grub.cfg", "boot/grub/grub.cfg");
    return disk;
}

// Empty when a fixture is absent.
fs::path freedos_floppy(const fs::path& work, bool himemx) {
    const fs::path freedos = kFixtures / "freedos-1440.img", manager = kFixtures / "himemx/HimemX.exe";
    if (!fs::exists(freedos) || (himemx && !fs::exists(manager))) return {};
    const fs::path floppy = work / "freedos.img";
    fs::copy_file(freedos, floppy, fs::copy_options::overwrite_existing);
    mtools_put(floppy.string(), QUORVEX_MEMFILL, "MEMFILL.COM");
    mtools_put_text(floppy.string(), work, "AUTOEXEC.BAT",
                    "@ECHO OFF\r\nMEMFILL > COM1\r\nCOPY C:\\DATA.BIN A:\\DATA.BIN > NUL\r\nMEMFILL > COM1\r\n"
                    "ECHO QVHD END > COM1\r\n");
    std::string config = "SWITCHES=/N\r\n";
    if (himemx) {
        mtools_put(floppy.string(), manager, "HIMEMX.EXE");
        config += "DEVICE=A:\\HIMEMX.EXE\r\n";
    }
    mtools_put_text(floppy.string(), work, "CONFIG.SYS",
                    config + "DOS=HIGH\r\nFILES=20\r\nBUFFERS=20\r\nSHELL=A:\\COMMAND.COM /E:512 /P\r\n");
    return floppy;
}

struct DosCase {
    const char* name;
    const char* disk;
    int mb;
    bool himemx;
};

void PrintTo(const DosCase& c, std::ostream* os) { *os << c.name; }

class HardDiskBesideDos : public HardDiskInstalled<400>, public testing::WithParamInterface<DosCase> {};

TEST_P(HardDiskBesideDos, ImageIntactAfterDosAndItsMemoryManager) {
    const DosCase& c = GetParam();
    const fs::path floppy = freedos_floppy(work_.path(), c.himemx);
    if (floppy.empty()) GTEST_SKIP() << "FreeDOS or HimemX fixture absent under ../shared/fixtures";
    const fs::path image = floppy_starting_disk(work_.path(), c.disk);
    const std::string boot_record = install(0, std::string("dos") + c.name, "disk", image.string());
    ASSERT_FALSE(HasFailure()) << "zentrix installed the image";
    const std::string disk = synced_disk();
    const fs::path cd = make_grub_chainloader_cd(work_.path(), kRoots[0], boot_record);
    ASSERT_FALSE(cd.empty());
    std::vector<std::string> args = {"-machine", "pc", "-m", std::to_string(c.mb)};
    const auto cd_args = boot_from_cd_args(disk, cd);
    args.insert(args.end(), cd_args.begin(), cd_args.end());
    args.insert(args.end(), {"-drive", "file=" + floppy.string() + ",format=raw,if=floppy,snapshot=on"});
    fs::create_directories(work_.path() / "pc");
    QemuPc pc(work_.path() / "pc", args);
    ASSERT_TRUE(pc.running()) << pc.error();
    pc.wait_for([&] { return pc.serial().find("QVHD END") != std::string::npos; }, std::chrono::seconds(400));
    const std::string serial = pc.serial();
    EXPECT_EQ(grub_md5(serial, "/data.bin"), data_md5(c.disk)) << serial;
    const std::size_t second = serial.rfind("QVMEM data");
    ASSERT_NE(second, std::string::npos) << serial;
    EXPECT_EQ(serial.substr(second, 28), "QVMEM data OK bytes=00080000") << "C: read after the fill:\n" << serial;
}

INSTANTIATE_TEST_SUITE_P(Dos, HardDiskBesideDos,
                         testing::Values(DosCase{"Fat16In64MbOn128Mb", "grub-fat16-64m", 128, false},
                                         DosCase{"Fat16In64MbOn128MbHimemX", "grub-fat16-64m", 128, true},
                                         DosCase{"Fat32In300MbOn512Mb", "grub-fat32-300m", 512, false},
                                         DosCase{"Fat32In300MbOn512MbHimemX", "grub-fat32-300m", 512, true}),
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
                    shell_quote((work / "filler").string()) + " ::filler && mdel " + dev + " '::fill/d*' && mcopy " +
                    dev + " " + shell_quote(image) + " ::fold/disk.img");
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
