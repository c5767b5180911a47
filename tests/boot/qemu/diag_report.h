// The diagnostic floppy's report as read from COM1: one "DIAG ..." line per
// result (boot/diagnostic/diag.asm lists the lines).
#pragma once

#include <string>
#include <vector>

namespace boot_tests {

class DiagReport {
public:
    explicit DiagReport(const std::string& serial);

    bool done() const { return has("DIAG done"); }
    bool has(const std::string& line) const;
    // The first line that begins with `prefix`, or "" when there is none.
    std::string line(const std::string& prefix) const;
    std::vector<std::string> lines_with(const std::string& prefix) const;
    std::string text() const;  // for failure messages

private:
    std::vector<std::string> lines_;
};

// What every check of the diagnostic floppy on the emulated drive shows:
// drive 00h, the private call, the address checks, the checksums for the
// request sizes `sizes`, the write test.
void expect_emulated_drive_passes(const DiagReport& report, const std::vector<std::string>& sizes);

}  // namespace boot_tests
