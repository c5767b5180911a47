/*
 * Builds the QEMU drive options for raw disk and floppy images, and runs one machine until the
 * report parsed from its COM1 text is done.
 */
#include "qemu_diag.h"

#include <gtest/gtest.h>

#include "qemu_pc.h"

namespace boot_tests {

std::vector<std::string> hard_disk_args(const std::string& image) {
    return {"-drive", "file=" + image + ",format=raw,if=ide,index=0,snapshot=on"};
}

std::vector<std::string> floppy_args(const std::string& image, int index) {
    return {"-drive", "file=" + image + ",format=raw,if=floppy,index=" + std::to_string(index) + ",snapshot=on"};
}

DiagReport boot_until_diag_done(const std::filesystem::path& work, const std::vector<std::string>& args) {
    QemuPc pc(work, args);
    EXPECT_TRUE(pc.running()) << pc.error();
    const bool done = pc.wait_for([&] { return DiagReport(pc.serial()).done(); }, std::chrono::seconds(60));
    // The failure does not end the function: what COM1 holds so far is still parsed and returned,
    // so the caller's own checks run on it too.
    if (!done) {
        std::string screen;
        for (const auto& row : pc.screen()) screen += row + "\n";
        ADD_FAILURE() << "no \"DIAG done\" on COM1\nCOM1:\n" << pc.serial() << "\nscreen:\n" << screen;
    }
    return DiagReport(pc.serial());
}

}  // namespace boot_tests
