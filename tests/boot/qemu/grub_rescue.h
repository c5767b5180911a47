// A GRUB 2 rescue CD (grub-mkrescue) whose only menu entry chainloads a
// boot-sector file from a partition of the first hard disk: GRUB starts it
// at 0000:7C00 with DL = 80h, as the NT boot loader starts the boot record.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace boot_tests {

// Makes the CD in `work` for the file `file` on GRUB's partition `root`
// (such as "(hd0,msdos1)"); returns its path, or an empty path (with the
// test failed) when grub-mkrescue fails.
std::filesystem::path make_grub_chainloader_cd(const std::filesystem::path& work, const std::string& root,
                                               const std::string& file);

// QEMU options: `disk` as the first hard disk (changes kept out of the file)
// and the CD to boot from.
std::vector<std::string> boot_from_cd_args(const std::string& disk, const std::filesystem::path& cd);

}  // namespace boot_tests
