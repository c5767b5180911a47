// The disk of the install tests: a loop disk (FAT32 primary, FAT16 and NTFS
// logical drives, NTFS primary) made by mkfs, on which an image and the two
// boot files are installed as an install does and zentrix run on them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host_tools.h"
#include "loop_disk_suite.h"
#include "run_process.h"
#include "work_dir.h"

namespace boot_tests {

namespace fs = std::filesystem;
using testing_support::read_bytes;
using testing_support::write_bytes;

// One disk for the suite, as the configurator's own disk tests use it.
class Installed : public testing_support::LoopDiskSuite {
protected:
    using Partition = testing_support::Partition;

    // Installs `image` as <folder>/<name>.img beside <name>.bin and
    // <name>.dsk on volume `volume` and runs zentrix on them; returns the
    // boot record's path on the volume, for GRUB. Names in lower case: the
    // FAT reader matches the lower-cased path against long names as stored,
    // and fusefat keeps the long name as given.
    // `disks` is ZENTRIX_DISKS (the suite's disk alone when empty).
    std::string install(int volume, const std::string& folder, const std::string& name, const std::string& image,
                        const std::string& disks = "") {
        const Partition& p = disk_->partitions()[static_cast<std::size_t>(volume)];
        const fs::path at = fs::path(p.mount) / folder;
        fs::create_directories(at);
        // fusefat offers plain reads and writes only
        if (!fs::exists(at / (name + ".img")) || !fs::equivalent(image, at / (name + ".img")))
            write_bytes(at / (name + ".img"), read_bytes(image));
        write_bytes(at / (name + ".bin"), read_bytes(work_.stage1()));
        write_bytes(at / (name + ".dsk"), read_bytes(work_.loader()));
        testing_support::ProcessOptions options;
        options.environment = {{"ZENTRIX_DISKS", disks.empty() ? disk_->image() : disks}};
        const auto run = testing_support::run_process(
            QUORVEX_ZENTRIX,
            {"-1", (at / (name + ".bin")).string(), "-2", (at / (name + ".dsk")).string(), "-i",
             (at / (name + ".img")).string()},
            options);
        EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
        last_output_ = run.out;
        return "/" + folder + "/" + name + ".bin";
    }

    // A copy of the disk as it is now, for QEMU.
    std::string disk_copy() {
        disk_->sync();
        const fs::path copy = work_.path() / "disk.img";
        fs::copy_file(disk_->image(), copy, fs::copy_options::overwrite_existing);
        return copy.string();
    }

    // FreeDOS from the fixture (a FreeDOS boot disk, GPL) with an
    // AUTOEXEC.BAT that lists A: on COM1; skips the test when the fixture
    // is absent.
    std::string freedos_image(const std::string& name) {
        const fs::path fixture = fs::path(QUORVEX_SOURCE_DIR) / "../shared/fixtures/freedos-1440.img";
        if (!fs::exists(fixture)) return {};
        const fs::path image = work_.path() / name;
        fs::copy_file(fixture, image, fs::copy_options::overwrite_existing);
        add_autoexec(image);
        return image.string();
    }
    void add_autoexec(const fs::path& image) {
        const fs::path autoexec = work_.path() / "AUTOEXEC.BAT";
        std::ofstream(autoexec, std::ios::binary) << "@ECHO OFF\r\nECHO QUORVEX-FREEDOS-UP > COM1\r\nDIR A: > COM1\r\n"
                                                     "ECHO QUORVEX-FREEDOS-END > COM1\r\n";
        const ToolResult copied = run_tool("mcopy -o -i " + shell_quote(image.string()) + " " +
                                           shell_quote(autoexec.string()) + " ::AUTOEXEC.BAT");
        EXPECT_EQ(copied.status, 0) << copied.output;
    }

    testing_support::WorkDir work_;
    std::string last_output_;  // zentrix's standard output
};

}  // namespace boot_tests
