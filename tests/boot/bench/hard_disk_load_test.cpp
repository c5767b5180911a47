// Loading a hard-disk image on the bench: the run list read into the store
// at the top of memory (packet reads of up to 127 sectors, or CHS reads up
// to the end of a track), the image check over every byte, the run list's
// edges, and Err 20 with its numbers on a machine too small.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "loader_bench.h"
#include "messages.h"

namespace boot_tests {
namespace {

using namespace bios_bench;

std::string body_text(const LoaderBench& bench) {
    const std::string& all = bench.chain.bench.bios.teletype();
    const auto done = all.find("done\r\n");
    return done == std::string::npos ? all : all.substr(done + 6);
}

// The message with its # marks replaced by the numbers, in order.
std::string with_numbers(std::string text, std::initializer_list<std::uint32_t> numbers) {
    for (std::uint32_t n : numbers) text.replace(text.find('#'), 1, std::to_string(n));
    return text;
}

// Where the store first differs from the image: "" when it holds the image.
std::string store_against_image(const LoaderBench& lb, std::uint32_t sectors) {
    for (std::uint32_t i = 0; i < sectors; ++i)
        if (lb.store(i, 1) != LoaderBench::image_sector(i))
            return "the store differs at image sector " + std::to_string(i);
    return "";
}

// A disk the loader reads by CHS (1024 cylinders: AH=08h tells all of it)
// and one it reads by packets (more cylinders than CHS reaches).
VirtualDisk chs_disk() { return VirtualDisk::hard_disk({1024, 255, 63}); }
VirtualDisk packet_disk() { return VirtualDisk::hard_disk({4000, 255, 63}); }

struct RunCase {
    const char* name;
    std::uint32_t sectors;
    std::vector<SectorRun> runs;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

// The disk sectors the image's sectors lie on, in image order.
std::vector<std::uint64_t> image_lbas(const RunCase& c) {
    std::vector<std::uint64_t> lbas;
    for (const SectorRun& run : c.runs)
        for (std::uint32_t k = 0; k < run.sectors && lbas.size() < c.sectors; ++k) lbas.push_back(run.lba + k);
    return lbas;
}

class HardDiskRuns : public testing::TestWithParam<std::tuple<RunCase, bool>> {};

TEST_P(HardDiskRuns, LoadTheImageIntoTheStoreAtTheTop) {
    const auto& [c, packets] = GetParam();
    LoaderBench lb(packets ? packet_disk() : chs_disk());
    lb.place_hard_disk_image(c.sectors, c.runs);
    const RunResult run = lb.boot();
    ASSERT_EQ(run.reason, Stop::Address) << run.detail << body_text(lb);
    EXPECT_EQ(body_text(lb), std::string(messages::msg_loading_disk) + messages::msg_disk_loaded);
    EXPECT_EQ(lb.image_base(), (Machine::kMemorySize - c.sectors * 512) & ~0xffffu);
    EXPECT_EQ(store_against_image(lb, c.sectors), "");

    // Each image sector read once, in order, nothing past the image; the
    // requests' shapes as the read mode allows.
    std::vector<std::uint64_t> read;
    bool longest = false;
    for (const Transfer& t : lb.body_transfers()) {
        EXPECT_TRUE(t.ok);
        EXPECT_EQ(t.drive, 0x80);
        EXPECT_EQ(t.function, packets ? 0x42 : 0x02);
        EXPECT_LE(t.count, 127u);
        if (!packets) EXPECT_LE(t.lba % 63 + t.count, 63u) << "a CHS read ends at its track's end";
        longest = longest || t.count == 127;
        for (std::uint32_t k = 0; k < t.count; ++k) read.push_back(t.lba + k);
    }
    EXPECT_EQ(read, image_lbas(c));
    if (packets) EXPECT_TRUE(longest) << "runs longer than 127 sectors go in requests of 127";
}

INSTANTIATE_TEST_SUITE_P(
    Lists, HardDiskRuns,
    testing::Combine(
        testing::Values(
            RunCase{"OneRun", 2048, {{20000, 2048}}},
            // a run of one sector, runs shorter and longer than a request,
            // a run that starts in the middle of a track
            RunCase{"SeveralRuns", 2600, {{20000, 1}, {30010, 126}, {40000, 128}, {50033, 300}, {60000, 2045}}},
            // the file system's last cluster reaches past the image: not read
            RunCase{"LastRunPastTheImage", 2100, {{20000, 1000}, {70000, 1164}}},
            // the runs end where the image does, and more follow
            RunCase{"RunsAfterTheImage", 2048, {{20000, 2048}, {90000, 16}}}),
        testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Packets" : "Chs");
    });

TEST(HardDiskRuns, EmptyListSaysNoImageIsInstalled) {
    LoaderBench lb;
    lb.place_hard_disk_image(2048, {});
    const RunResult run = lb.boot();
    EXPECT_EQ(run.reason, Stop::Halt) << run.detail;
    EXPECT_EQ(body_text(lb), messages::msg_err21);
    EXPECT_TRUE(lb.body_transfers().empty());
}

// The run list's end entry is the one with a count of 0, whatever its LBA.
TEST(HardDiskRuns, CountZeroEndsTheList) {
    LoaderBench lb;
    lb.place_hard_disk_image(2048, {{20000, 1024}, {30000, 0}, {40000, 1024}});
    lb.set_image_check(0, 0);
    const RunResult run = lb.boot();
    ASSERT_EQ(run.reason, Stop::Address) << run.detail << body_text(lb);
    EXPECT_EQ(lb.store(0, 1024), LoaderBench::image(1024));
    EXPECT_EQ(lb.store(1024, 1024), Bytes(1024 * 512, 0)) << "nothing after the end entry";
}

// A floppy's size is its geometry block's, whatever the size field holds
// (a loader patched before the field existed holds the shipped value): the
// loader writes it there at boot, and every later use reads it from there.
TEST(HardDiskRuns, FloppySizeComesFromTheGeometryBlock) {
    for (const std::uint32_t stale : {0u, 2880u, 0xffffffffu}) {
        SCOPED_TRACE(stale);
        LoaderBench lb;
        lb.place_image(5760, {{9000, 5760}});
        lb.store_image_check(5760);
        for (int b = 0; b < 4; ++b)
            lb.chain.loader.at(layout::IMAGE_SECTORS_AT + b) = static_cast<std::uint8_t>(stale >> (8 * b));
        const RunResult run = lb.boot();
        ASSERT_EQ(run.reason, Stop::Address) << run.detail << body_text(lb);
        EXPECT_EQ(lb.machine().read32(layout::LOADER_LOAD_ADDRESS + layout::IMAGE_SECTORS_AT), 5760u);
        EXPECT_EQ(store_against_image(lb, 5760), "");
    }
}

// The image check over every byte of a hard-disk image.
struct CheckCase {
    const char* name;
    std::uint64_t lba;      // a byte changed on this disk sector
    bool boots;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class HardDiskCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(HardDiskCheck, StopsOnAChangedImageOnly) {
    const CheckCase& c = GetParam();
    LoaderBench lb(packet_disk());
    // image sectors 0-999 at 20000, 1000-2099 at 70000 (and 64 sectors past the image)
    lb.place_hard_disk_image(2100, {{20000, 1000}, {70000, 1164}});
    if (c.lba != 0) {
        Bytes s = lb.disk().read(c.lba, 1);
        s[300] ^= 0x40;
        lb.disk().write(c.lba, s);
    }
    const RunResult run = lb.boot();
    if (c.boots) {
        ASSERT_EQ(run.reason, Stop::Address) << run.detail << body_text(lb);
        EXPECT_EQ(body_text(lb), std::string(messages::msg_loading_disk) + messages::msg_disk_loaded);
        return;
    }
    EXPECT_EQ(run.reason, Stop::Halt) << run.detail;
    EXPECT_EQ(body_text(lb), std::string(messages::msg_loading_disk) + messages::msg_err19);
}

INSTANTIATE_TEST_SUITE_P(Changes, HardDiskCheck,
                         testing::Values(CheckCase{"Unchanged", 0, true},
                                         CheckCase{"FirstSector", 20000, false},
                                         CheckCase{"LastSectorOfTheFirstRun", 20999, false},
                                         CheckCase{"LastImageSector", 71099, false},
                                         CheckCase{"PastTheImage", 71100, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The memory queries as a program of the image asks them: AH=88h, AX=E801h
// and every entry of AX=E820h.
struct Queries {
    std::uint16_t ah88 = 0, ax = 0, bx = 0, cx = 0, dx = 0;
    std::vector<MemoryRange> map;
};

Queries ask(LoaderBench& lb) {
    Queries q;
    Registers in;
    in.set_ah(0x88);
    q.ah88 = lb.int15(in).ax();
    in = {};
    in.set_ax(0xe801);
    const Registers e801 = lb.int15(in);
    EXPECT_FALSE(e801.carry());
    q.ax = e801.ax(), q.bx = e801.bx(), q.cx = e801.cx(), q.dx = e801.dx();
    std::uint32_t next = 0;
    do {
        in = {};
        in.eax = 0xe820;
        in.edx = 0x534d4150;
        in.ebx = next;
        in.ecx = 20;
        in.set_di(0x0600);
        const Registers out = lb.int15(in);
        if (out.carry()) break;
        const Machine& m = lb.machine();
        q.map.push_back({m.read32(0x600) | std::uint64_t{m.read32(0x604)} << 32,
                         m.read32(0x608) | std::uint64_t{m.read32(0x60c)} << 32, m.read32(0x610)});
        next = out.ebx;
    } while (next != 0 && q.map.size() < 32);
    return q;
}

// A 64 MB image on a 128 MB machine: the store fills the top 64 MB, far
// above 16 MB, and none of the three queries gives any of it.
TEST(HardDiskStore, Mb64ImageOn128MbLiesAtTheTopHiddenFromTheQueries) {
    constexpr std::uint32_t kMemory = 128u << 20, kSectors = 64 * 2048;
    LoaderBench lb(packet_disk(), kMemory);
    lb.place_hard_disk_image(kSectors, {{100000, 40000}, {300000, 50000}, {500000, kSectors - 90000 + 100}});
    const RunResult run = lb.boot();
    ASSERT_EQ(run.reason, Stop::Address) << run.detail << body_text(lb);
    EXPECT_EQ(body_text(lb), std::string(messages::msg_loading_disk) + messages::msg_disk_loaded);
    EXPECT_EQ(lb.image_base(), 64u << 20);
    EXPECT_EQ(store_against_image(lb, kSectors), "");

    const Queries q = ask(lb);
    EXPECT_EQ(q.ah88, 63 * 1024) << "KB from 1 MB up to the store";
    EXPECT_EQ(q.ax, 15 * 1024);
    EXPECT_EQ(q.cx, 15 * 1024);
    EXPECT_EQ(q.bx, 48 * 16) << "64 KB blocks from 16 MB up to the store";
    EXPECT_EQ(q.dx, 48 * 16);
    bool reserved = false;
    for (const MemoryRange& r : q.map) {
        if (r.type == 1) EXPECT_TRUE(r.base + r.length <= (64u << 20) || r.base >= kMemory) << std::hex << r.base;
        reserved = reserved || (r == MemoryRange{64u << 20, 64u << 20, 2});
    }
    EXPECT_TRUE(reserved) << "the store listed as reserved";
    EXPECT_NE(std::find(q.map.begin(), q.map.end(), MemoryRange{0x100000, 63u << 20, 1}), q.map.end());
}

// A machine too small: Err 20 with the image's size (in MB, rounded up) and
// the memory found above 1 MB (in MB), before anything is read.
struct TooSmallCase {
    const char* name;
    std::uint64_t memory_top;     // end of the usable memory from 1 MB (E801h and E820h)
    bool e801;
    std::uint16_t extended_kb;    // AH=88h
    std::uint32_t sectors;
    std::uint32_t image_mb, memory_mb;
};

void PrintTo(const TooSmallCase& c, std::ostream* os) { *os << c.name; }

class HardDiskMemory : public testing::TestWithParam<TooSmallCase> {};

TEST_P(HardDiskMemory, Err20NamesTheImageAndTheMemory) {
    const TooSmallCase& c = GetParam();
    LoaderBench lb;
    lb.bios().set_memory_map({{0, 0x9fc00, 1}, {0x100000, c.memory_top - 0x100000, 1}});
    lb.bios().e801 = c.e801;
    lb.bios().e820 = c.e801;  // a BIOS without E801h has no E820h either
    lb.bios().set_extended_memory_kb(c.extended_kb);
    // only the loader's fields: the machine stops before it reads anything
    lb.enter_hard_disk_image(c.sectors, {{20000, c.sectors}});
    const RunResult run = lb.boot();
    EXPECT_EQ(run.reason, Stop::Halt) << run.detail;
    EXPECT_EQ(body_text(lb), with_numbers(messages::msg_err20, {c.image_mb, c.memory_mb}));
    EXPECT_TRUE(lb.body_transfers().empty());
}

constexpr std::uint64_t kMb = 1 << 20;

INSTANTIATE_TEST_SUITE_P(
    Machines, HardDiskMemory,
    testing::Values(
        TooSmallCase{"Mb300On256", 257 * kMb, true, 0xffff, 300 * 2048, 300, 256},
        TooSmallCase{"Gb1On512Mb", 513 * kMb, true, 0xffff, 1024 * 2048, 1024, 512},
        // the store needs the 64 KB above 1 MB as well
        TooSmallCase{"Mb64OnExactly64MbAbove1Mb", 65 * kMb, true, 0xffff, 64 * 2048, 64, 64},
        // a size not a whole number of MB, on a machine told by AH=88h only
        TooSmallCase{"Mb1AndAHalfOn2MbAh88Only", 16 * kMb, false, 1024, 2900, 2, 1},
        // more than the loader takes (1 GB), on a machine that has it: a damaged file
        TooSmallCase{"MoreThan1Gb", 4000 * kMb, true, 0xffff, 1024 * 2048 + 1, 1025, 3999}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace boot_tests
