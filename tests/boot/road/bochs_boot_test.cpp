// A whole boot on a second BIOS: the diagnostic floppy installed through
// the configurator's Linux install path (tools/install-on-disk, the same
// steps tools/demo takes), the boot record chainloaded by GRUB, in Bochs
// with its own BIOS.
#include <gtest/gtest.h>

#include <filesystem>

#include "bochs_pc.h"
#include "diag_report.h"
#include "grub_rescue.h"
#include "host_tools.h"
#include "loop_disk.h"
#include "work_dir.h"

namespace boot_tests {
namespace {

namespace fs = std::filesystem;

TEST(BochsBoot, InstalledDiagnosticFloppyPassesItsChecks) {
    std::string missing = testing_support::LoopDisk::missing_prerequisite();
    if (missing.empty()) missing = BochsPc::missing_prerequisite();
    if (!missing.empty()) GTEST_SKIP() << missing;

    testing_support::WorkDir work;
    const fs::path disk = work.path() / "disk.img";
    const ToolResult installed =
        run_tool(shell_quote(QUORVEX_SOURCE_DIR "/tools/install-on-disk") + " " + shell_quote(disk.string()) + " " +
                 shell_quote(QUORVEX_DIAG_1440) + " " + shell_quote(QUORVEX_ZENTRIX) + " " +
                 shell_quote(work.stage1()) + " " + shell_quote(work.loader()));
    ASSERT_EQ(installed.status, 0) << installed.output;
    const fs::path cd = make_grub_chainloader_cd(work.path(), "(hd0,msdos1)", "/boot/diag.bin");
    ASSERT_FALSE(cd.empty());

    BochsPc pc(work.path(), disk, cd);
    ASSERT_TRUE(pc.running());
    const bool done = pc.wait_for([&] { return DiagReport(pc.serial()).done(); }, std::chrono::seconds(120));
    const DiagReport report(pc.serial());
    ASSERT_TRUE(done) << "no \"DIAG done\" on COM1\nCOM1:\n" << pc.serial() << "\nBochs:\n" << pc.log();
    expect_emulated_drive_passes(report, {"1", "18", "36", "127", "160"});
}

}  // namespace
}  // namespace boot_tests
