/*
 * Builds a CD that takes GRUB straight to one chainload entry, and gives the QEMU options that
 * boot it with the hard disk attached.
 */
#include "grub_rescue.h"

#include <gtest/gtest.h>

#include <fstream>

#include "host_tools.h"

namespace boot_tests {

namespace fs = std::filesystem;

fs::path make_grub_chainloader_cd(const fs::path& work, const std::string& root, const std::string& file) {
    const fs::path iso_root = work / "iso";
    fs::create_directories(iso_root / "boot" / "grub");
    // With no timeout and entry 0 as default, GRUB goes on without a key press. The stream is a
    // temporary, closed at the end of this statement, so the file is complete when grub-mkrescue
    // reads it.
    std::ofstream(iso_root / "boot" / "grub" / "grub.cfg") << "set timeout=0\n"
                                                               "set default=0\n"
                                                               "menuentry \"Quorvex\" {\n"
                                                               "  set root=" << root << "\n"
                                                               "  chainloader " << file << "\n"
                                                               "  boot\n"
                                                               "}\n";
    const fs::path iso = work / "rescue.iso";
    const ToolResult made = run_tool("grub-mkrescue -o " + shell_quote(iso.string()) +
                                     " --fonts= --locales= --themes= " + shell_quote(iso_root.string()));
    EXPECT_EQ(made.status, 0) << made.output;
    // The expectation above does not end the function, so the failure is also passed on as an
    // empty path.
    if (made.status != 0 || !fs::exists(iso)) return {};
    return iso;
}

std::vector<std::string> boot_from_cd_args(const std::string& disk, const fs::path& cd) {
    // IDE index 0 is the primary master and index 2 the secondary master; "d" boots from the CD.
    return {"-drive", "file=" + disk + ",format=raw,if=ide,index=0,snapshot=on",
            "-drive", "file=" + cd.string() + ",format=raw,media=cdrom,if=ide,index=2", "-boot", "d"};
}

}  // namespace boot_tests
