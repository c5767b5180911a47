// The diagnostic floppy itself, booted from a floppy drive of QEMU's own:
// every check that a real drive answers passes and no emulation is found.
// This is what makes its reports through the loader trustworthy.
#include <gtest/gtest.h>

#include "qemu_diag.h"
#include "work_dir.h"

namespace boot_tests {
namespace {

struct RealFloppy {
    const char* name;
    const char* image;
    const char* geometry;  // AH=08h as SeaBIOS answers for its drive
    const char* track;
};

void PrintTo(const RealFloppy& floppy, std::ostream* os) { *os << floppy.name; }

class DiagnosticFloppyOnRealDrive : public ::testing::TestWithParam<RealFloppy> {};

TEST_P(DiagnosticFloppyOnRealDrive, PassesEveryCheckAndFindsNoEmulation) {
    testing_support::WorkDir dir;
    auto args = floppy_args(GetParam().image, 0);
    args.insert(args.end(), {"-boot", "a"});
    const DiagReport report = boot_until_diag_done(dir.path(), args);

    EXPECT_TRUE(report.has("DIAG drive=00")) << report.text();
    EXPECT_EQ(report.line("DIAG geometry").rfind(GetParam().geometry, 0), 0u) << report.text();
    EXPECT_TRUE(report.has("DIAG private absent")) << report.text();
    EXPECT_EQ(report.line("DIAG resident"), "");
    EXPECT_EQ(report.line("DIAG bounds"), "");
    EXPECT_TRUE(report.has("DIAG checksum k=1 OK")) << report.text();
    EXPECT_TRUE(report.has(std::string("DIAG checksum k=") + GetParam().track + " OK")) << report.text();
    EXPECT_TRUE(report.has("DIAG checksum OK")) << report.text();
    EXPECT_TRUE(report.has("DIAG write OK")) << report.text();
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, DiagnosticFloppyOnRealDrive,
    ::testing::Values(
        RealFloppy{"Image1440", QUORVEX_DIAG_1440, "DIAG geometry AX=0000 BX=0004 CX=4F12 DX=0101", "18"},
        RealFloppy{"Image2880", QUORVEX_DIAG_2880, "DIAG geometry AX=0000 BX=0005 CX=4F24 DX=0101", "36"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace boot_tests
