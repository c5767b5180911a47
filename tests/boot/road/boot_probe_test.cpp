// The project's probe boot sectors (probes/) booted from the machine's own
// floppy drive and through an install, reporting on COM1.
// A20: a20_probe.asm sets the gate each way an XMS driver or an OS loader
// sets it, reads A: and reports the gate. From the floppy drive its lines
// are what a real drive does; through an install they must be the same, on
// QEMU's pc, isapc and q35 machines (SeaBIOS) and on Bochs's BIOS.
// Memory: memory_probe.asm lists what INT 12h, INT 15h AH=88h, AX=E801h and
// AX=E820h answer; through an install they must agree with each other on
// where base memory ends and where the image lies hidden.
// Segment limits: limits_probe.asm reads past 64 KB through DS, ES, FS and
// GS, as it starts and after running the loader's image check routines
// itself (which read their table with 4 GB limits); both must find the 64 KB
// limits of a floppy boot, from the floppy drive and through an install.
// Bochs checks real-mode limits as a CPU does (QEMU's emulated CPU lets
// every read through, so it cannot tell).
#include <gtest/gtest.h>

#include <algorithm>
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

// The probe `boot_sector` on a 1.44 MB image, sector 2 a pattern whose sum
// the A20 probe prints.
fs::path make_probe_image(const fs::path& work, const char* boot_sector = QUORVEX_A20_PROBE) {
    testing_support::Bytes image(kImageBytes, 0);
    const auto probe = read_bytes(boot_sector);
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

const char* probe_end = kProbeEnd;
bool probe_done(const std::string& serial) { return serial.find(probe_end) != std::string::npos; }

struct MachineCase {
    const char* name;
    const char* qemu_machine;  // nullptr: Bochs
};

void PrintTo(const MachineCase& c, std::ostream* os) { *os << c.name; }

// COM1 of one boot on the machine, until the probe's last line: from
// `floppy` in its own drive when given, else from `cd` with `disk` as the
// first hard disk; `extra` QEMU options (such as the memory size).
std::string boot_probe(const fs::path& work, const MachineCase& m, const fs::path& floppy, const std::string& disk,
                       const fs::path& cd, const std::vector<std::string>& extra = {}) {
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
    args.insert(args.end(), extra.begin(), extra.end());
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
    probe_end = kProbeEnd;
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
                         testing::Values(MachineCase{"QemuPc", "pc"}, MachineCase{"QemuIsapc", "isapc"}, MachineCase{"QemuQ35", "q35"},
                                         MachineCase{"Bochs", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// One range of E820h as the memory probe prints it.
struct Range {
    std::uint64_t base, length;
    std::uint32_t type;
    std::uint64_t end() const { return base + length; }
};

struct MemoryAnswers {
    std::uint32_t int12_kb = 0, ah88 = 0;
    std::uint32_t e801[4] = {};
    std::vector<Range> e820;
};

MemoryAnswers memory_answers(const std::string& serial) {
    MemoryAnswers a;
    std::istringstream in(serial);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string what;
        words >> what >> std::hex;
        if (what == "INT12") words >> a.int12_kb;
        else if (what == "88") words >> a.ah88;
        else if (what == "E801") words >> a.e801[0] >> a.e801[1] >> a.e801[2] >> a.e801[3];
        else if (what == "E820") {
            Range r{};
            words >> r.base >> r.length >> r.type;
            a.e820.push_back(r);
        }
    }
    return a;
}

std::string describe(const MemoryAnswers& a) {
    std::ostringstream os;
    os << std::hex << "INT12 " << a.int12_kb << " 88 " << a.ah88 << " E801 " << a.e801[0] << " " << a.e801[1] << " "
       << a.e801[2] << " " << a.e801[3];
    for (const Range& r : a.e820) os << "\n  [" << r.base << "-" << r.end() << " type " << r.type << "]";
    return os.str();
}

struct MemoryCase {
    const char* name;
    MachineCase machine;
    int mb;  // QEMU's memory size (Bochs's PC has 64 MB)
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

class MemoryProbe : public Installed, public testing::WithParamInterface<MemoryCase> {};

// Through an install: base memory ends 4 KB lower and E820h says the same,
// the 4 KB are reserved and no usable range reaches into them; the image
// is one reserved range, right where the usable memory that AH=88h and
// E801h count ends, within a range the BIOS's own E820h calls usable.
TEST_P(MemoryProbe, QueriesAgreeOnBaseMemoryAndTheHiddenImage) {
    probe_end = "MEMORY PROBE END";
    const MachineCase& pc = GetParam().machine;
    if (pc.qemu_machine == nullptr)
        if (const std::string missing = BochsPc::missing_prerequisite(); !missing.empty()) GTEST_SKIP() << missing;
    const std::vector<std::string> memory = {"-m", std::to_string(GetParam().mb)};
    const fs::path image = make_probe_image(work_.path(), QUORVEX_MEMORY_PROBE);
    const MemoryAnswers drive = memory_answers(boot_probe(work_.path(), pc, image, "", "", memory));
    const std::string boot_record = install(0, std::string("mem") + GetParam().name, "probe", image.string());
    const fs::path cd = make_grub_chainloader_cd(work_.path(), "(hd0,msdos1)", boot_record);
    ASSERT_FALSE(cd.empty());
    const MemoryAnswers a = memory_answers(boot_probe(work_.path(), pc, {}, disk_copy(), cd, memory));
    SCOPED_TRACE("floppy drive: " + describe(drive) + "\ninstall: " + describe(a));
    ASSERT_FALSE(a.e820.empty());

    EXPECT_EQ(a.int12_kb + 4, drive.int12_kb);
    const std::uint64_t base_end = std::uint64_t{a.int12_kb} * 1024, reserved_end = base_end + 4096;
    EXPECT_EQ(a.e820[0].base, 0u);
    EXPECT_EQ(a.e820[0].end(), base_end) << "the usable range from 0 ends where INT 12h says";
    EXPECT_TRUE(std::any_of(a.e820.begin(), a.e820.end(),
                            [&](const Range& r) { return r.type == 2 && r.base == base_end; }));
    for (const Range& r : a.e820)
        if (r.type == 1) EXPECT_TRUE(r.end() <= base_end || r.base >= reserved_end) << std::hex << r.base;

    // Where the memory E801h (else AH=88h) counts ends: the image's start.
    const std::uint64_t counted_end = a.e801[1] != 0 ? 0x1000000 + std::uint64_t{a.e801[1]} * 0x10000
                                                     : 0x100000 + std::uint64_t{a.e801[0]} * 1024;
    EXPECT_EQ(0x100000 + std::uint64_t{a.ah88} * 1024, std::min<std::uint64_t>(counted_end, 0x100000 + 0xffffu * 1024));
    if (counted_end <= 0x1000000) EXPECT_EQ(a.e801[1], 0u);
    // E820h: usable up to there, the image reserved from there, up to its
    // 64 KB boundary or the end of the BIOS's range if that comes first.
    const auto store = std::find_if(a.e820.begin(), a.e820.end(),
                                    [&](const Range& r) { return r.type == 2 && r.base == counted_end; });
    ASSERT_NE(store, a.e820.end()) << "the image as a reserved range where the counts end";
    EXPECT_LT(store->length, kImageBytes + 0x10000);
    EXPECT_TRUE(store->length >= kImageBytes ||
                std::any_of(a.e820.begin(), a.e820.end(), [&](const Range& r) { return r.base == store->end() && r.type != 1; }))
        << "a shorter range ends where the BIOS's usable range ends";
    EXPECT_TRUE(std::any_of(a.e820.begin(), a.e820.end(),
                            [&](const Range& r) { return r.type == 1 && r.end() == store->base; }));
    // The image lies in memory the BIOS's own list calls usable, clear of
    // its firmware tables (Bochs lists ACPI data at the top of memory).
    const std::uint64_t image_end = store->base + kImageBytes;
    EXPECT_TRUE(std::any_of(drive.e820.begin(), drive.e820.end(),
                            [&](const Range& r) { return r.type == 1 && r.base <= store->base && image_end <= r.end(); }))
        << "the image within one of the BIOS's usable ranges";
    for (const Range& r : drive.e820)
        if (r.type != 1) EXPECT_TRUE(r.end() <= store->base || r.base >= image_end) << "the image over type " << r.type << " at " << std::hex << r.base;
}

INSTANTIATE_TEST_SUITE_P(Memory, MemoryProbe,
                         testing::Values(MemoryCase{"QemuPcMb16", {"QemuPc", "pc"}, 16},
                                         MemoryCase{"QemuPcMb64", {"QemuPc", "pc"}, 64},
                                         MemoryCase{"BochsMb64", {"Bochs", nullptr}, 64}),
                         [](const auto& info) { return std::string(info.param.name); });

// The probe's LIMITS lines on COM1, carriage returns dropped.
std::vector<std::string> limits_lines(const std::string& serial) {
    std::vector<std::string> lines;
    std::istringstream in(serial);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("LIMITS ", 0) == 0) lines.push_back(line);
    }
    return lines;
}

class LimitsProbe : public Installed {};

TEST_F(LimitsProbe, ImageStartsWithTheLimitsOfAFloppyBootOnBochs) {
    probe_end = "LIMITS PROBE END";
    if (const std::string missing = BochsPc::missing_prerequisite(); !missing.empty()) GTEST_SKIP() << missing;
    const MachineCase bochs{"Bochs", nullptr};
    // the probe's boot sector and its routines' sectors on a 1.44 MB image
    testing_support::Bytes image_bytes = read_bytes(QUORVEX_LIMITS_PROBE);
    image_bytes.resize(kImageBytes, 0);
    const fs::path image = work_.path() / "limitsprobe.img";
    write_bytes(image, image_bytes);
    const std::vector<std::string> want = {"LIMITS entry DS=64K ES=64K FS=64K GS=64K",
                                           "LIMITS image check DS=64K ES=64K FS=64K GS=64K",
                                           "LIMITS big DS=4G ES=4G FS=4G GS=4G", "LIMITS PROBE END"};
    EXPECT_EQ(limits_lines(boot_probe(work_.path(), bochs, image, "", "")), want) << "the probe on the floppy drive";

    // The image check on: the loader builds and reads its 256 KB table.
    const std::string boot_record = install(0, "limits", "probe", image.string());
    ASSERT_NE(last_output_.find("image check: CRC-32 "), std::string::npos) << last_output_;
    const fs::path cd = make_grub_chainloader_cd(work_.path(), "(hd0,msdos1)", boot_record);
    ASSERT_FALSE(cd.empty());
    EXPECT_EQ(limits_lines(boot_probe(work_.path(), bochs, {}, disk_copy(), cd)), want) << "through the install";
}

}  // namespace
}  // namespace boot_tests
