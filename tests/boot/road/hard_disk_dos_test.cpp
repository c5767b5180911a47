// A hard-disk image beside DOS on the real floppy drive, with and without
// HimemX: the image's partition read back as C: after DOS, its memory
// manager and a fill of the extended memory.
#include <gtest/gtest.h>

#include <fstream>

#include "grub_rescue.h"
#include "hard_disk_installed.h"
#include "qemu_pc.h"

namespace boot_tests {
namespace {


// With and without HimemX: the GRUB disk `name` copied, its grub.cfg
// starting the real floppy drive's boot sector after its MD5 line (drive 00h
// is the BIOS's), its data.bin replaced by DATA.BIN in MEMFILL.COM's pattern; in the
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
    // installed once a disk (the same bytes with HimemX or without): the
    // volume holds one copy of each, and an install's files are kept read-only
    std::string& boot_record = installs_["dos" + std::string(c.disk)];
    if (boot_record.empty()) {
        std::string folder = std::string("dos") + c.disk;
        std::erase(folder, '-');
        boot_record = install(0, folder, "disk", image.string());
        if (HasFailure()) boot_record.clear();
    }
    ASSERT_FALSE(boot_record.empty()) << "zentrix installed the image";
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
    const ToolResult data = run_tool("md5sum " + shell_quote((work_.path() / "DATA.BIN").string()));
    EXPECT_EQ(grub_md5(serial, "/data.bin"), data.output.substr(0, 32)) << "GRUB read the file DOS copies:\n" << serial;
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

}  // namespace
}  // namespace boot_tests
