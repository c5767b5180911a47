// The whole loader in QEMU (SeaBIOS): the boot record in the MBR's place,
// the start sector, the body loading the image, the resident handler serving
// it as drive A:, with the diagnostic floppy (and DOS) as the booted system.
// The boot files are patched by the configurator's own steps.
#include <gtest/gtest.h>

#include <regex>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "host_tools.h"
#include "layout.h"
#include "loader_disk.h"
#include "qemu_diag.h"
#include "qemu_pc.h"
#include "work_dir.h"

namespace boot_tests {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kLoaderLba = 2048;
constexpr std::uint32_t kImageLba = 4096;
// SeaBIOS reports 639 KB of base memory; the loader takes 4 KB off the top:
// 635 KB, top segment 9EC0h, resident code segment 9EC0h - 05EBh.
constexpr const char* kBaseMemory = "DIAG basemem=635";
constexpr const char* kResident = "DIAG resident=9EC0 int13=98D5:";

std::uint32_t sectors_of(const std::string& image) {
    return static_cast<std::uint32_t>(fs::file_size(image) / layout::SECTOR_SIZE);
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Boots `disk` with more QEMU options and returns the diagnostic report.
DiagReport boot(const LoaderDisk& disk, const std::vector<std::string>& more = {}) {
    return boot_until_diag_done(disk.work(), hard_disk_args(disk.path()) + more);
}

// Installs `image` in one run and boots it.
DiagReport boot_image(const std::string& image, const std::vector<std::string>& more = {}) {
    LoaderDisk disk;
    disk.install(image, kLoaderLba, {{kImageLba, sectors_of(image)}});
    return boot(disk, more);
}

TEST(LoaderInQemu, Image1440AnswersAsDriveA) {
    const DiagReport report = boot_image(QUORVEX_DIAG_1440);
    expect_emulated_drive_passes(report, {"1", "18", "36", "127", "160"});
    // no floppy drive in the machine: the emulated one is the only one
    EXPECT_TRUE(report.has("DIAG geometry AX=0000 BX=0004 CX=4F12 DX=0101 ES:DI=0000:0000 CF=0")) << report.text();
    EXPECT_TRUE(report.has(kBaseMemory)) << report.text();
    const std::string resident = report.line("DIAG resident=");
    EXPECT_EQ(resident.rfind(kResident, 0), 0u) << report.text();
    EXPECT_NE(resident.find("signature OK"), std::string::npos) << report.text();
}

TEST(LoaderInQemu, Image2880AnswersWithItsGeometry) {
    const DiagReport report = boot_image(QUORVEX_DIAG_2880);
    expect_emulated_drive_passes(report, {"1", "36", "72", "127", "160"});
    EXPECT_TRUE(report.has("DIAG geometry AX=0000 BX=0006 CX=4F24 DX=0101 ES:DI=0000:0000 CF=0")) << report.text();
}

TEST(LoaderInQemu, PhysicalFloppiesMoveBehindTheEmulatedOne) {
    testing_support::WorkDir dir;
    auto floppy = [&](const std::string& label) {
        const std::string path = (dir.path() / (label + ".img")).string();
        const ToolResult made = run_tool("mkfs.fat -C -n " + label + " " + shell_quote(path) + " 1440");
        EXPECT_EQ(made.status, 0) << made.output;
        return path;
    };

    // One: the machine's A: answers as 01h, DL comes back as given.
    DiagReport report = boot_image(QUORVEX_DIAG_1440, floppy_args(floppy("PHYSONE"), 0));
    EXPECT_TRUE(report.has("DIAG geometry AX=0000 BX=0004 CX=4F12 DX=0102 ES:DI=0000:0000 CF=0")) << report.text();
    EXPECT_TRUE(report.has("DIAG floppy 01 CF=0 DL=01 label=PHYSONE")) << report.text();

    // Two: the machine's A: answers as 02h, its B: keeps 01h.
    report = boot_image(QUORVEX_DIAG_1440, floppy_args(floppy("PHYSA"), 0) + floppy_args(floppy("PHYSB"), 1));
    EXPECT_TRUE(report.has("DIAG geometry AX=0000 BX=0004 CX=4F12 DX=0103 ES:DI=0000:0000 CF=0")) << report.text();
    EXPECT_TRUE(report.has("DIAG floppy 01 CF=0 DL=01 label=PHYSB")) << report.text();
    EXPECT_TRUE(report.has("DIAG floppy 02 CF=0 DL=02 label=PHYSA")) << report.text();
    EXPECT_TRUE(report.has("DIAG checksum OK")) << report.text();
}

TEST(LoaderInQemu, FragmentedImageIsReadInImageOrder) {
    // Runs out of disk order, of odd lengths, with gaps between them.
    LoaderDisk disk;
    disk.install(QUORVEX_DIAG_1440, kLoaderLba, {{40000, 1000}, {9000, 7}, {30001, 1}, {12345, 1872}});
    expect_emulated_drive_passes(boot(disk), {"1", "18", "127"});
}

TEST(LoaderInQemu, TableLongerThanTheImageStoresOnlyTheImage) {
    // 5,760 entries with the 1.44 MB geometry: every sector is read, the
    // second half is dropped.
    LoaderDisk disk;
    disk.install(QUORVEX_DIAG_1440, kLoaderLba, {{kImageLba, 2880}, {20000, 2880}});
    ASSERT_EQ(testing_support::le(disk.loader(), layout::IMAGE_TABLE + 4 * 5759, 4), 20000u + 2879u);
    expect_emulated_drive_passes(boot(disk), {"1", "18"});
}

TEST(LoaderInQemu, ImageBeyondCylinder1024IsReadWithPackets) {
    // 20,000,000 sectors: 1244 cylinders of 255 x 63, so packet reads; the
    // image lies where no CHS address reaches.
    LoaderDisk disk(20'000'000);
    disk.install(QUORVEX_DIAG_1440, kLoaderLba, {{17'000'000, 2880}});
    expect_emulated_drive_passes(boot(disk), {"1", "18"});
}

// XMS migration under the diagnostic floppy's XMS stand-in, with its block
// in each place relative to the image base (6 MB).
struct XmsCase {
    const char* name;
    const char* image;
    const char* report;  // the stand-in's line
};

void PrintTo(const XmsCase& c, std::ostream* os) { *os << c.name; }

class XmsMigrationInQemu : public ::testing::TestWithParam<XmsCase> {};

TEST_P(XmsMigrationInQemu, ImageMovesUnderTheBlockAndStaysReadable) {
    const DiagReport report = boot_image(GetParam().image);
    EXPECT_TRUE(report.has(GetParam().report)) << report.text();
    // The stand-in fills the old store with junk when the block shrinks:
    // these pass only when every access goes through the handle.
    expect_emulated_drive_passes(report, {"1", "127", "160"});
    const std::string served = report.line("DIAG xms served=");
    ASSERT_FALSE(served.empty()) << report.text();
    EXPECT_GT(std::stoi(served.substr(std::string("DIAG xms served=").size())), 2880) << report.text();
}

INSTANTIATE_TEST_SUITE_P(
    BlockPlaces, XmsMigrationInQemu,
    ::testing::Values(
        XmsCase{"FarBelow", QUORVEX_DIAG_XMS_LOW,
                "DIAG xms alloc=1440 block=00110000 lock=1 moved=0 unlock=1 realloc=1440 checks=1"},
        XmsCase{"OverlappingBelow", QUORVEX_DIAG_XMS_NEAR,
                "DIAG xms alloc=1440 block=00500000 lock=1 moved=0 unlock=1 realloc=1440 checks=1"},
        XmsCase{"AtTheBase", QUORVEX_DIAG_XMS_AT_BASE,
                "DIAG xms alloc=1440 block=00600000 lock=1 moved=0 unlock=1 realloc=1440 checks=1"},
        XmsCase{"OverlappingAbove", QUORVEX_DIAG_XMS_ABOVE,
                "DIAG xms alloc=1440 block=00680000 lock=1 moved=0 unlock=1 realloc=1440 checks=1"},
        XmsCase{"ClearAbove", QUORVEX_DIAG_XMS_FAR,
                "DIAG xms alloc=1440 block=00A00000 lock=1 moved=0 unlock=1 realloc=1440 checks=1"},
        XmsCase{"Image2880", QUORVEX_DIAG_XMS_2880,
                "DIAG xms alloc=2880 block=00110000 lock=1 moved=0 unlock=1 realloc=2880 checks=1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A small machine: 8 MB and an XMS manager. The block is the image's size,
// which such a machine can give, and the image read after the move is the
// image.
TEST(LoaderInQemu, XmsMigrationOn8MbMachine) {
    const DiagReport report = boot_image(QUORVEX_DIAG_XMS_LOW, {"-m", "8"});
    EXPECT_TRUE(report.has("DIAG xms alloc=1440 block=00110000 lock=1 moved=0 unlock=1 realloc=1440 checks=1"))
        << report.text();
    expect_emulated_drive_passes(report, {"1", "18", "127"});
}

TEST(LoaderInQemu, TooLittleMemoryIsSaidBeforeLoading) {
    LoaderDisk disk;
    disk.install(QUORVEX_DIAG_1440, kLoaderLba, {{kImageLba, 2880}});
    // 2 MB: the image would start below 1 MB + 64 KB
    QemuPc pc(disk.work(), hard_disk_args(disk.path()) + std::vector<std::string>{"-m", "2"});
    ASSERT_TRUE(pc.running()) << pc.error();
    // the image's 1,440 KB count as 2 MB; SeaBIOS keeps some of the 1 MB
    // above 1 MB for itself, so it tells less than 1 MB there (0, in whole MB)
    const std::regex err20("done\n\nErr 20: The image needs 2 MB; this machine has [01] MB above 1 MB\n");
    const std::string text = pc.screen_when([&](const std::string& t) { return std::regex_search(t, err20); });
    EXPECT_TRUE(std::regex_search(text, err20)) << text;
    EXPECT_EQ(text.find("Msg 11"), std::string::npos) << text;
    EXPECT_EQ(pc.serial().find("DIAG"), std::string::npos) << "nothing of the image ran";
}

TEST(LoaderInQemu, ImageChangedOnTheDiskIsRefused) {
    LoaderDisk disk;
    disk.install(QUORVEX_DIAG_1440, kLoaderLba, {{kImageLba, 2880}});
    disk.write(kImageLba + 1000, Bytes(512, 0xf6));  // one sector of the image rewritten since
    QemuPc pc(disk.work(), hard_disk_args(disk.path()));
    ASSERT_TRUE(pc.running()) << pc.error();
    const std::string line = "Err 19: This is not the image installed; run the setup again";
    const std::string text = pc.screen_once(line);
    EXPECT_NE(text.find("Msg 11: Loading floppy image\n\n" + line + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Msg 12"), std::string::npos) << text;
    EXPECT_EQ(pc.serial().find("DIAG"), std::string::npos) << "nothing of the image ran";
}

TEST(LoaderInQemu, WithoutManagerEachVectorChangeCostsOneCheck) {
    const DiagReport report = boot_image(QUORVEX_DIAG_XMS_HOOK);
    EXPECT_TRUE(report.has("DIAG xmscheck calls=1 after=2")) << report.text();
    EXPECT_TRUE(report.has("DIAG checksum OK")) << report.text();
}

TEST(LoaderInQemu, LoadingMessagesComeBeforeTheImageBoots) {
    // An image whose boot sector only halts leaves the loader's messages on
    // the screen.
    testing_support::WorkDir dir;
    Bytes image(layout::IMAGE_SIZE_1440K, 0);
    const unsigned char halt[] = {0xfa, 0xf4, 0xeb, 0xfd};  // cli; hlt; jmp to hlt
    std::copy(std::begin(halt), std::end(halt), image.begin());
    image[510] = 0x55;
    image[511] = 0xaa;
    const std::string path = (dir.path() / "halt.img").string();
    testing_support::write_bytes(path, image);
    LoaderDisk disk;
    disk.install(path, kLoaderLba, {{kImageLba, 2880}});

    QemuPc pc(disk.work(), hard_disk_args(disk.path()));
    ASSERT_TRUE(pc.running()) << pc.error();
    std::vector<std::string> screen;
    const bool loaded = pc.wait_for([&] {
        screen = pc.screen();
        return std::find(screen.begin(), screen.end(), "Msg 12: Floppy image loaded") != screen.end();
    }, std::chrono::seconds(60));
    std::string text;
    for (const auto& row : screen) text += row + "\n";
    ASSERT_TRUE(loaded) << text;
    EXPECT_NE(text.find("\n\nMsg 11: Loading floppy image\nMsg 12: Floppy image loaded\n"), std::string::npos)
        << text;
}

TEST(FreeDosInQemu, BootsAndListsDriveA) {
    // The shared fixture, a FreeDOS boot disk (GPL), used from its place.
    const fs::path fixture = fs::path(QUORVEX_SOURCE_DIR) / "../shared/fixtures/freedos-1440.img";
    if (!fs::exists(fixture)) GTEST_SKIP() << "FreeDOS fixture absent: " << fixture;
    testing_support::WorkDir dir;
    const std::string image = (dir.path() / "freedos.img").string();
    fs::copy_file(fixture, image);
    const std::string autoexec = (dir.path() / "AUTOEXEC.BAT").string();
    std::ofstream(autoexec, std::ios::binary) << "@ECHO OFF\r\nECHO QUORVEX-FREEDOS-UP > COM1\r\nDIR A: > COM1\r\n"
                                                 "ECHO QUORVEX-FREEDOS-END > COM1\r\n";
    const ToolResult copied = run_tool("mcopy -o -i " + shell_quote(image) + " " + shell_quote(autoexec) +
                                       " ::AUTOEXEC.BAT");
    ASSERT_EQ(copied.status, 0) << copied.output;

    LoaderDisk disk;
    disk.install(image, kLoaderLba, {{kImageLba, 2880}});
    QemuPc pc(disk.work(), hard_disk_args(disk.path()));
    ASSERT_TRUE(pc.running()) << pc.error();
    const bool ended = pc.wait_for([&] { return pc.serial().find("QUORVEX-FREEDOS-END") != std::string::npos; },
                                   std::chrono::seconds(60));
    const std::string serial = pc.serial();
    ASSERT_TRUE(ended) << "COM1:\n" << serial;
    EXPECT_NE(serial.find("QUORVEX-FREEDOS-UP"), std::string::npos) << serial;
    EXPECT_NE(serial.find("Volume in drive A is FREEDOS"), std::string::npos) << serial;
    EXPECT_NE(serial.find("KERNEL   SYS"), std::string::npos) << serial;
    EXPECT_NE(serial.find("COMMAND  COM"), std::string::npos) << serial;
}

}  // namespace
}  // namespace boot_tests
