// Boots QEMU until the diagnostic floppy has reported, for the tests that
// read its report.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "diag_report.h"

namespace boot_tests {

// QEMU -drive options for raw images, changes kept out of the files.
std::vector<std::string> hard_disk_args(const std::string& image);
std::vector<std::string> floppy_args(const std::string& image, int index);

// Starts QEMU with `args` (files in `work`) and waits for "DIAG done" on
// COM1; a run that does not get there fails the test, with COM1 and the
// screen in the message.
DiagReport boot_until_diag_done(const std::filesystem::path& work, const std::vector<std::string>& args);

}  // namespace boot_tests
