// The A20 gate across reads of A:. The project's probe boot sector
// (probes/a20_probe.asm) sets the gate each way an XMS driver or an OS
// loader sets it, reads A: and reports the gate on COM1. Booted from the
// machine's own floppy drive its lines are what a real drive does; booted
// from the same image through an install they must be the same, on QEMU's
// pc and isapc machines (SeaBIOS) and on Bochs's BIOS.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>

#include "bochs_pc.h"
#include "grub_rescue.h"
#include "installed.h"
#include "qemu_pc.h"

namespace boot_tests {
namespace {

constexpr std::size_t kImageBytes = 1474560;
constexpr const char* kProbeEnd = "A20 PROBE END";

// The probe on a 1.44 MB image, sector 2 a pattern whose sum the probe prints.
fs::path make_probe_image(const fs::path& work) {
    testing_support::Bytes image(kImageBytes, 0);
    const auto probe = read_bytes(QUORVEX_A20_PROBE);
    EXPECT_EQ(probe.size(), 512u);
    std::copy(probe.begin(), probe.end(), image.begin());
    for (std::size_t i = 0; i < 512; ++i) image[512 + i] = static_cast<std::uint8_t>(i * 7 + 3);
    const fs::path path = work / "a20probe.img";
    write_bytes(path, image);
    return path;
}

std::string pattern_sum() {
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < 512; i += 2)
        sum = static_cast<std::uint16_t>(sum + ((i * 7 + 3) & 0xff) + (((i + 1) * 7 + 3) & 0xff) * 256);
    char text[5];
    std::snprintf(text, sizeof text, "%04X", sum);
    return text;
}

// What a real floppy drive shows: the gate as it was set, the read done.
std::vector<std::string> drive_lines() {
    const std::string tail = " read=0 sum=" + pattern_sum();
    return {"A20 kbc before=1 after=1" + tail, "A20 port92 before=1 after=1" + tail,
            "A20 int15 before=1 after=1" + tail, "A20 closed before=0 after=0" + tail, kProbeEnd};
}

// The probe's lines on COM1, carriage returns dropped.
std::vector<std::string> probe_lines(const std::string& serial) {
    std::vector<std::string> lines;
    std::istringstream in(serial);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("A20 ", 0) == 0) lines.push_back(line);
    }
    return lines;
}

bool probe_done(const std::string& serial) { return serial.find(kProbeEnd) != std::string::npos; }

struct MachineCase {
    const char* name;
    const char* qemu_machine;  // nullptr: Bochs
};

void PrintTo(const MachineCase& c, std::ostream* os) { *os << c.name; }

// COM1 of one boot on the machine: from `floppy` in its own drive when given,
// else from `cd` with `disk` as the first hard disk.
std::string boot_probe(const fs::path& work, const MachineCase& m, const fs::path& floppy, const std::string& disk,
                       const fs::path& cd) {
    const fs::path dir = work / (std::string(m.name) + (floppy.empty() ? "-install" : "-floppy"));
    fs::create_directories(dir);
    if (m.qemu_machine == nullptr) {
        BochsPc pc(dir, floppy.empty() ? fs::path(disk) : fs::path(), floppy.empty() ? cd : fs::path(), floppy);
        EXPECT_TRUE(pc.running());
        const bool done = pc.wait_for([&] { return probe_done(pc.serial()); }, std::chrono::seconds(150));
        EXPECT_TRUE(done) << "COM1:\n" << pc.serial() << "\nBochs:\n" << pc.log();
        return pc.serial();
    }
    std::vector<std::string> args = {"-machine", m.qemu_machine};
    if (!floppy.empty()) {
        args.insert(args.end(), {"-drive", "file=" + floppy.string() + ",format=raw,if=floppy,snapshot=on", "-boot", "a"});
    } else {
        const auto cd_args = boot_from_cd_args(disk, cd);
        args.insert(args.end(), cd_args.begin(), cd_args.end());
    }
    QemuPc pc(dir, args);
    EXPECT_TRUE(pc.running()) << pc.error();
    const bool done = pc.wait_for([&] { return probe_done(pc.serial()); }, std::chrono::seconds(90));
    EXPECT_TRUE(done) << "COM1:\n" << pc.serial();
    return pc.serial();
}

class A20Probe : public Installed, public testing::WithParamInterface<MachineCase> {};

TEST_P(A20Probe, GateAfterReadsOfAIsAsOnTheFloppyDrive) {
    const MachineCase& m = GetParam();
    if (m.qemu_machine == nullptr)
        if (const std::string missing = BochsPc::missing_prerequisite(); !missing.empty()) GTEST_SKIP() << missing;
    const fs::path image = make_probe_image(work_.path());
    const std::vector<std::string> on_drive = probe_lines(boot_probe(work_.path(), m, image, "", ""));
    EXPECT_EQ(on_drive, drive_lines()) << "the probe itself on the floppy drive";

    const std::string boot_record = install(0, std::string("a20") + m.name, "probe", image.string());
    const fs::path cd = make_grub_chainloader_cd(work_.path(), "(hd0,msdos1)", boot_record);
    ASSERT_FALSE(cd.empty());
    const std::vector<std::string> installed = probe_lines(boot_probe(work_.path(), m, {}, disk_copy(), cd));
    EXPECT_EQ(installed, on_drive);
}

INSTANTIATE_TEST_SUITE_P(Machines, A20Probe,
                         testing::Values(MachineCase{"QemuPc", "pc"}, MachineCase{"QemuIsapc", "isapc"},
                                         MachineCase{"Bochs", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace boot_tests
