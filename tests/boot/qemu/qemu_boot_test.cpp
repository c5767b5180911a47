// A whole boot on a real BIOS: QEMU's SeaBIOS starts GRUB 2 from a rescue CD,
// and GRUB's chainloader starts the boot record file from the FAT partition
// of the hard disk at 0000:7C00 with DL = 80h, as the NT boot loader starts a
// boot-sector file. The loader beside it lies in two runs of that partition,
// the diagnostic floppy image as a file of it; the configurator's own steps
// patch the boot files with their real sectors. The boot record loads the
// start sector, which loads the body, which loads the image and boots it as
// drive A:; the diagnostic floppy reports on COM1.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <fstream>
#include <sstream>

#include "boot_chain.h"
#include "configure_steps.h"
#include "diag_report.h"
#include "grub_rescue.h"
#include "host_tools.h"
#include "layout.h"
#include "loader_disk.h"
#include "qemu_pc.h"
#include "work_dir.h"

namespace boot_tests {
namespace {

namespace fs = std::filesystem;
using testing_support::read_bytes;

constexpr std::uint32_t kPartitionStart = 2048;
constexpr std::uint64_t kDiskBytes = 32ull << 20;

// Runs a tool and fails the test (with its output) when it fails.
std::string tool(const std::string& command) {
    const ToolResult r = run_tool(command);
    EXPECT_EQ(r.status, 0) << command << "\n" << r.output;
    return r.output;
}

std::string partition_of(const fs::path& disk) {
    return shell_quote(disk.string() + "@@" + std::to_string(kPartitionStart * 512ull));
}

// The file's sectors as sleuthkit reads the FAT, as absolute runs.
std::vector<SectorRun> runs_of(const fs::path& disk, const std::string& name) {
    const std::string offset = " -o " + std::to_string(kPartitionStart) + " ";
    std::string inode = tool("ifind" + offset + "-n " + shell_quote(name) + " " + shell_quote(disk.string()));
    inode.erase(inode.find_last_not_of(" \n") + 1);
    const std::string listing = tool("istat" + offset + shell_quote(disk.string()) + " " + inode);
    std::istringstream sectors(listing.substr(listing.find("Sectors:") + 8));
    std::vector<SectorRun> runs;
    std::uint64_t sector;
    while (sectors >> sector) {
        if (sector == 0) continue;  // sleuthkit pads the last cluster's list with 0
        const auto lba = static_cast<std::uint32_t>(sector + kPartitionStart);
        if (!runs.empty() && runs.back().lba + runs.back().sectors == lba) ++runs.back().sectors;
        else runs.push_back({lba, 1});
    }
    return runs;
}

void write_sector(const fs::path& disk, std::uint32_t lba, const Bytes& sector) {
    std::fstream f(disk, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(lba) * 512);
    f.write(reinterpret_cast<const char*>(sector.data()), 512);
    ASSERT_TRUE(f.good());
}

bool boot_line_done(const std::vector<std::string>& screen) {
    for (const auto& row : screen)
        if (row.find("Loading Vedade") != std::string::npos && row.find("done") != std::string::npos) return true;
    return false;
}

TEST(WholeBoot, GrubChainloadsTheBootRecordAndTheImageBootsOnSeaBios) {
    testing_support::WorkDir dir;
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    const fs::path disk = dir.path() / "disk.img";
    const std::string disk_arg = shell_quote(disk.string());
    const std::string fat = partition_of(disk);

    // A disk with one FAT16 partition at sector 2048, 2 KB clusters.
    { std::ofstream(disk, std::ios::binary); }
    fs::resize_file(disk, kDiskBytes);
    tool("printf 'label: dos\\nstart=" + std::to_string(kPartitionStart) + ", type=6, bootable\\n' | sfdisk -q " +
         disk_arg);
    tool("mkfs.fat -F 16 -s 4 --offset " + std::to_string(kPartitionStart) + " -n QUORVEX " + disk_arg);

    // The loader goes into the hole a deleted file leaves, and on after the
    // file behind it: two runs.
    const fs::path filler = dir.path() / "filler";
    { std::ofstream(filler, std::ios::binary) << std::string(8192, 'x'); }
    tool("mcopy -i " + fat + " " + shell_quote(filler.string()) + " ::A.TMP");
    tool("mcopy -i " + fat + " " + shell_quote(filler.string()) + " ::B.TMP");
    tool("mdel -i " + fat + " ::A.TMP");
    tool("mcopy -i " + fat + " " + shell_quote(dir.loader()) + " ::VEDADE.DSK");
    const std::vector<SectorRun> runs = runs_of(disk, "/VEDADE.DSK");
    ASSERT_EQ(runs.size(), 2u) << "the loader was meant to lie in two runs";

    // The image as a file beside it.
    const fs::path image = dir.path() / "diag.img";
    fs::copy_file(QUORVEX_DIAG_1440, image);
    tool("mcopy -i " + fat + " " + shell_quote(image.string()) + " ::DIAG.IMG");
    const std::vector<SectorRun> image_runs = runs_of(disk, "/DIAG.IMG");

    // Patch the files with their sectors and put the loader back in its
    // place, the boot record in as a new file.
    configure_boot_files(dir.stage1(), dir.loader(), runs);
    configure_image(dir.loader(), image.string(), image_runs);
    const Bytes loader = read_bytes(dir.loader());
    std::size_t at = 0;
    for (const SectorRun& run : runs)
        for (std::uint32_t i = 0; i < run.sectors && at < loader.size(); ++i, at += 512) {
            Bytes sector(loader.begin() + static_cast<long>(at),
                         loader.begin() + static_cast<long>(std::min(loader.size(), at + 512)));
            sector.resize(512);
            write_sector(disk, run.lba + i, sector);
        }
    tool("mcopy -i " + fat + " " + shell_quote(dir.stage1()) + " ::VEDADE.BIN");
    ASSERT_EQ(runs_of(disk, "/VEDADE.DSK")[0].lba, runs[0].lba);
    tool("mcopy -n -o -i " + fat + " ::VEDADE.DSK " + shell_quote((dir.path() / "back.dsk").string()));
    ASSERT_TRUE(read_bytes(dir.path() / "back.dsk") == loader) << "the loader file is not as patched";

    const fs::path iso = make_grub_chainloader_cd(dir.path(), "(hd0,msdos1)", "/VEDADE.BIN");
    ASSERT_FALSE(iso.empty());

    const auto started = std::chrono::steady_clock::now();
    QemuPc pc(dir.path(), boot_from_cd_args(disk.string(), iso));
    ASSERT_TRUE(pc.running()) << pc.error();
    const bool done = pc.wait_for_screen(boot_line_done, std::chrono::seconds(60));
    std::string screen_text;
    for (const auto& row : pc.screen()) screen_text += row + "\n";
    ASSERT_TRUE(done) << "screen:\n" << screen_text;
    std::cout << "[ boot     ] " << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()
              << " s from QEMU's start to \"done\"\n";

    // "LOAD " from the boot record, then one dot per packet read of the
    // start sector (each run is below 127 sectors), then "done".
    EXPECT_NE(screen_text.find("LOAD Loading Vedade..done\n"), std::string::npos) << screen_text;

    // The image boots as drive A: and passes every check there.
    ASSERT_TRUE(pc.wait_for([&] { return DiagReport(pc.serial()).done(); }, std::chrono::seconds(60)))
        << "COM1:\n" << pc.serial();
    expect_emulated_drive_passes(DiagReport(pc.serial()), {"1", "18", "36", "127", "160"});

    // The body kept the boot drive that it got in CH.
    const fs::path drive_dump = dir.path() / "drive.bin";
    pc.monitor("pmemsave " + std::to_string(layout::LOADER_LOAD_ADDRESS + layout::LOADER_BOOT_DRIVE) + " 1 \"" +
               drive_dump.string() + "\"");
    EXPECT_EQ(read_bytes(drive_dump), Bytes{0x80});
}

}  // namespace
}  // namespace boot_tests
