// FreeDOS booted through the loader in QEMU runs MEMFILL.COM, the project's
// own DOS program: it prints what the BIOS's memory queries report, fills
// all the extended memory that INT 15h AH=88h reports through block moves,
// then reads a 1 MB file from A: and checks every byte. The image's memory
// must not be among what is reported, without an XMS manager and with
// HimemX loaded from CONFIG.SYS: HimemX counts its memory through the same
// queries, so the image stays where it is, hidden, and HimemX has all other
// memory (the image is lost to it once, not twice).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host_tools.h"
#include "layout.h"
#include "loader_disk.h"
#include "qemu_diag.h"
#include "qemu_pc.h"
#include "work_dir.h"

namespace boot_tests {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kLoaderLba = 2048;
constexpr std::uint32_t kImageLba = 4096;
constexpr std::uint32_t kDataBytes = 1 << 20;
constexpr std::uint64_t kImageBytes = layout::IMAGE_SIZE_1440K;

// The shared fixtures, used here, not copied: freedos-1440.img (FreeDOS,
// GPL) and himemx/HimemX.exe (HimemX 3.35, from FreeDOS HIMEM: GPL and/or
// Artistic licence, its own changes public domain).
const fs::path kFixtures = fs::path(QUORVEX_SOURCE_DIR) / "../shared/fixtures";

struct Range {
    std::uint64_t base, length;
    std::uint32_t type;
    std::uint64_t end() const { return base + length; }
};

// The program's report, read from COM1.
struct Report {
    std::string text;
    std::uint32_t ah88 = 0;
    std::uint32_t e801[4] = {};  // AX BX CX DX
    std::vector<Range> map;
    std::optional<std::uint32_t> xms_free_kb;
    bool data_ok = false;
    std::uint32_t filled_to = 0;
};

std::uint64_t hex(const std::string& s) { return std::stoull(s, nullptr, 16); }

Report parse(const std::string& serial) {
    Report r;
    r.text = serial;
    std::istringstream lines(serial);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string tag, what;
        words >> tag >> what;
        if (tag != "QVMEM") continue;
        if (what == "88h") r.ah88 = static_cast<std::uint32_t>(hex(line.substr(line.find("AX=") + 3, 4)));
        else if (what == "E801") {
            const char* names[] = {"AX=", "BX=", "CX=", "DX="};
            for (int i = 0; i < 4; ++i) r.e801[i] = static_cast<std::uint32_t>(hex(line.substr(line.find(names[i]) + 3, 4)));
        } else if (what == "E820") {
            std::string base, length, type;
            words >> base >> length >> type;
            r.map.push_back({hex(base), hex(length), static_cast<std::uint32_t>(hex(type))});
        } else if (what == "XMS" && line.find("free=") != std::string::npos)
            r.xms_free_kb = static_cast<std::uint32_t>(hex(line.substr(line.find("free=") + 5, 4)));
        else if (what == "filled") r.filled_to = static_cast<std::uint32_t>(hex(line.substr(line.find(" to ") + 4, 8)));
        else if (what == "data") r.data_ok = line.find("data OK bytes=00100000") != std::string::npos;
    }
    return r;
}

// Byte i of DATA.BIN, as MEMFILL.COM expects it.
Bytes data_file() {
    Bytes data(kDataBytes);
    for (std::uint32_t i = 0; i < kDataBytes; ++i) data[i] = static_cast<std::uint8_t>(i + 7 * (i / 512));
    return data;
}

void put_file(const std::string& image, const fs::path& file, const std::string& name) {
    const ToolResult copied = run_tool("mcopy -o -i " + shell_quote(image) + " " + shell_quote(file.string()) + " ::" + name);
    ASSERT_EQ(copied.status, 0) << copied.output;
}

void put_text(const std::string& image, const fs::path& dir, const std::string& name, const std::string& text) {
    const fs::path file = dir / name;
    std::ofstream(file, std::ios::binary) << text;
    put_file(image, file, name);
}

// Boots QEMU with `drive_args` on a machine of `mb` MB until MEMFILL.COM
// has ended; an empty report (and a failure) when it does not.
Report run_memfill(const fs::path& work, std::vector<std::string> drive_args, int mb) {
    drive_args.insert(drive_args.end(), {"-m", std::to_string(mb)});
    QemuPc pc(work, drive_args);
    EXPECT_TRUE(pc.running()) << pc.error();
    const bool ended = pc.wait_for([&] { return pc.serial().find("QVMEM END") != std::string::npos; },
                                   std::chrono::seconds(180));
    EXPECT_TRUE(ended) << "COM1:\n" << pc.serial();
    if (!ended) return {};
    Report r = parse(pc.serial());
    std::cout << r.text;
    return r;
}

struct FillCase {
    const char* name;
    int machine_mb;
    bool himemx;
    const char* switches;  // HimemX's: "/X" leaves E820h out, so it counts by E801h
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class MemoryFillInQemu : public testing::TestWithParam<FillCase> {};

TEST_P(MemoryFillInQemu, ImageSurvivesAProgramThatFillsTheReportedMemory) {
    const FillCase& c = GetParam();
    const fs::path freedos = kFixtures / "freedos-1440.img";
    const fs::path himemx = kFixtures / "himemx/HimemX.exe";
    if (!fs::exists(freedos)) GTEST_SKIP() << "FreeDOS fixture absent: " << freedos;
    if (c.himemx && !fs::exists(himemx)) GTEST_SKIP() << "HimemX fixture absent: " << himemx;

    testing_support::WorkDir dir;
    const std::string image = (dir.path() / "freedos.img").string();
    {
        std::ifstream in(freedos, std::ios::binary);
        std::ofstream out(image, std::ios::binary);
        out << in.rdbuf();
    }
    testing_support::write_bytes(dir.path() / "DATA.BIN", data_file());
    put_file(image, dir.path() / "DATA.BIN", "DATA.BIN");
    put_file(image, QUORVEX_MEMFILL, "MEMFILL.COM");
    put_text(image, dir.path(), "AUTOEXEC.BAT", "@ECHO OFF\r\nMEMFILL > COM1\r\n");
    if (c.himemx) {
        put_file(image, himemx, "HIMEMX.EXE");
        put_text(image, dir.path(), "CONFIG.SYS",
                 std::string("SWITCHES=/N\r\nDEVICE=A:\\HIMEMX.EXE ") + c.switches + "\r\nDOS=HIGH\r\nFILES=20\r\nBUFFERS=20\r\nSHELL=A:\\COMMAND.COM /E:512 /P\r\n");
    }

    LoaderDisk disk;
    disk.install(image, kLoaderLba, {{kImageLba, static_cast<std::uint32_t>(kImageBytes / 512)}});
    const Report r = run_memfill(disk.work(), hard_disk_args(disk.path()), c.machine_mb);
    ASSERT_FALSE(r.text.empty());

    EXPECT_TRUE(r.data_ok) << "A: read back wrong after the fill\n" << r.text;
    const std::uint64_t machine = std::uint64_t{static_cast<std::uint32_t>(c.machine_mb)} << 20;
    std::uint64_t usable = 0;
    for (const Range& m : r.map)
        if (m.type == 1 && m.base >= 0x100000) usable += m.length;
    // A reserved range of the image's size or a little more (up to the next
    // 64 KB boundary) inside the machine's memory: the store.
    const Range* store = nullptr;
    for (const Range& m : r.map)
        if (m.type == 2 && m.base >= 0x110000 && m.length >= kImageBytes && m.length < kImageBytes + 0x10000) store = &m;
    ASSERT_NE(store, nullptr) << "the image's memory is not reserved\n" << r.text;
    // The resident part's 4 KB below SeaBIOS's 639 KB, before and after the
    // manager: usable memory from 0 ends at 635 KB, the part is reserved.
    ASSERT_GE(r.map.size(), 2u) << r.text;
    EXPECT_EQ(r.map[0].base, 0u) << r.text;
    EXPECT_EQ(r.map[0].end(), 0x9ec00u) << r.text;
    EXPECT_EQ(r.map[1].base, 0x9ec00u) << r.text;
    EXPECT_EQ(r.map[1].end(), 0x9fc00u) << r.text;
    EXPECT_EQ(r.map[1].type, 2u) << r.text;

    if (!c.himemx) {
        // AH=88h and E801h end below the store; AH=88h's memory was filled.
        EXPECT_LE(0x100000 + std::uint64_t{r.ah88} * 1024, store->base) << r.text;
        EXPECT_EQ(r.filled_to, 0x100000 + r.ah88 * 1024) << r.text;
        if (store->base >= 0x1000000) EXPECT_LE(0x1000000 + (std::uint64_t{r.e801[1]} << 16), store->base) << r.text;
        else {
            EXPECT_LE(0x100000 + std::uint64_t{r.e801[0]} * 1024, store->base) << r.text;
            EXPECT_EQ(r.e801[1], 0u) << r.text;
        }
        // Nothing but the image (up to the 64 KB boundary) is lost to E820h.
        EXPECT_GE(usable + kImageBytes + 0x10000 + 0x20000, machine - 0x100000) << r.text;
        EXPECT_FALSE(r.xms_free_kb) << r.text;
        return;
    }
    // With HimemX: no migration, the image is still hidden where it was.
    // The manager has all other memory: what it has on the same machine
    // booted from QEMU's own floppy drive, less the image once (up to its
    // 64 KB boundary).
    ASSERT_TRUE(r.xms_free_kb) << r.text;
    const Report plain = run_memfill(dir.path(), floppy_args(image, 0), c.machine_mb);
    ASSERT_TRUE(plain.xms_free_kb) << plain.text;
    const std::uint64_t free = std::uint64_t{*r.xms_free_kb} * 1024;
    const std::uint64_t free_plain = std::uint64_t{*plain.xms_free_kb} * 1024;
    std::cout << "free XMS " << *r.xms_free_kb << " KB through the loader, " << *plain.xms_free_kb
              << " KB from the floppy drive, on " << c.machine_mb << " MB\n";
    EXPECT_GE(free + kImageBytes + 0x10000, free_plain) << r.text;
    EXPECT_LE(free + kImageBytes, free_plain) << r.text;
    EXPECT_GE(free, machine - kImageBytes - 0x100000 - 0x60000) << r.text;
}

INSTANTIATE_TEST_SUITE_P(Machines, MemoryFillInQemu,
                         testing::Values(FillCase{"Mb16", 16, false, ""}, FillCase{"Mb64", 64, false, ""},
                                         FillCase{"Mb16HimemX", 16, true, ""}, FillCase{"Mb64HimemX", 64, true, ""},
                                         FillCase{"Mb16HimemXByE801", 16, true, "/X"},
                                         FillCase{"Mb64HimemXByE801", 64, true, "/X"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace boot_tests
