/*
 * Boots a machine from the GRUB rescue CD, collects its COM1 output and its screen or log, and
 * checks the MD5 GRUB printed against the one stored beside the disk image. boot_install makes the
 * CD and runs QEMU or Bochs; both give a Seen, which expect_file_read judges. Failed checks are
 * recorded with EXPECT, so the helpers carry on and return what text they have.
 */
#include "hard_disk_installed.h"

#include <fstream>
#include <sstream>

#include "bochs_pc.h"
#include "grub_rescue.h"
#include "qemu_pc.h"

namespace boot_tests {

namespace {
const fs::path kDisks = QUORVEX_GRUB_DISKS;

std::string md5_of(const std::string& command) {
    const ToolResult sum = run_tool(command + " | md5sum");
    EXPECT_EQ(sum.status, 0) << sum.output;
    // md5sum prints 32 hex digits before the file name; only the digits are kept.
    return sum.output.substr(0, 32);
}
}  // namespace

fs::path grub_disk(const std::string& name) { return kDisks / (name + ".img"); }

std::string data_md5(const std::string& name) {
    std::ifstream in(kDisks / (name + ".md5"));
    std::string sum;
    in >> sum;
    return sum;
}

std::string mbr_md5(const std::string& disk) { return md5_of("head -c 512 " + shell_quote(disk)); }

std::string grub_md5(const std::string& serial, const std::string& what) {
    std::istringstream in(serial);
    for (std::string line; std::getline(in, line);) {
        std::erase(line, '\r');
        // The digits end where the two spaces before the name begin: with the sum at column 0,
        // `at` is 32. Text ahead of the sum does no harm, a match with fewer than 32 characters
        // before it is passed over, and the first fitting line wins.
        const std::size_t at = line.find("  " + what);
        if (at != std::string::npos && at >= 32) return line.substr(at - 32, 32);
    }
    return "";
}

Seen boot_qemu(const fs::path& dir, const std::string& machine, int mb, std::vector<std::string> drive_args,
               std::chrono::seconds limit) {
    fs::create_directories(dir);
    drive_args.insert(drive_args.begin(), {"-machine", machine, "-m", std::to_string(mb)});
    QemuPc pc(dir, drive_args);
    EXPECT_TRUE(pc.running()) << pc.error();
    Seen seen;
    seen.screen = pc.screen_when(
        [&](const std::string& screen) {
            // Stopping at "Err " too spares a failed boot the whole time limit.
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

}  // namespace boot_tests
