// Where the image store goes on machines whose INT 15h AX=E820h lists memory
// of several shapes (firmware tables at the top, a hole below 16 MB, memory
// above 4 GB, no list at all), and what the three memory queries answer
// once the image boots; and the resident copy read back before any vector
// is taken, on a machine whose top of base memory keeps nothing written.
#include <gtest/gtest.h>

#include <string>

#include "loader_bench.h"
#include "messages.h"

namespace boot_tests {
namespace {

using namespace bios_bench;

constexpr std::uint64_t kMb = 1 << 20;
constexpr std::uint64_t kGb = kMb << 10;

std::string body_text(const LoaderBench& bench) {
    const std::string& all = bench.chain.bench.bios.teletype();
    const auto done = all.find("done\r\n");
    return done == std::string::npos ? all : all.substr(done + 6);
}

std::string with_numbers(std::string text, std::initializer_list<std::uint32_t> numbers) {
    for (std::uint32_t n : numbers) text.replace(text.find('#'), 1, std::to_string(n));
    return text;
}

// The memory below 1 MB as a PC BIOS lists it.
const std::vector<MemoryRange> kLow = {{0, 0x9fc00, 1}, {0x9fc00, 0x400, 2}, {0xe8000, 0x18000, 2}};

std::vector<MemoryRange> low_and(std::vector<MemoryRange> more) {
    std::vector<MemoryRange> map = kLow;
    map.insert(map.end(), more.begin(), more.end());
    return map;
}

// What a program of the image is told, E820h's entries from 1 MB up only
// (those below are the resident part's business, residency_xms_test.cpp).
struct Answers {
    std::uint16_t ah88 = 0;
    bool e801 = false;
    std::uint16_t ax = 0, bx = 0;  // E801h; CX and DX must be the same
    std::vector<MemoryRange> map;  // empty: no E820h
    friend bool operator==(const Answers&, const Answers&) = default;
};

std::ostream& operator<<(std::ostream& os, const Answers& a) {
    os << std::hex << "{88h " << a.ah88 << "; E801h ";
    if (a.e801) os << a.ax << " " << a.bx;
    else os << "none";
    os << "; E820h";
    for (const MemoryRange& m : a.map) os << " [" << m.base << "+" << m.length << " type " << m.type << "]";
    return os << std::dec << "}";
}

Answers ask(LoaderBench& lb) {
    Answers a;
    Registers in;
    in.set_ah(0x88);
    a.ah88 = lb.int15(in).ax();
    in = {};
    in.set_ax(0xe801);
    const Registers e801 = lb.int15(in);
    a.e801 = !e801.carry();
    if (a.e801) {
        a.ax = e801.ax(), a.bx = e801.bx();
        EXPECT_EQ(e801.cx(), a.ax);
        EXPECT_EQ(e801.dx(), a.bx);
    }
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
        const MemoryRange r{m.read32(0x600) | std::uint64_t{m.read32(0x604)} << 32,
                            m.read32(0x608) | std::uint64_t{m.read32(0x60c)} << 32, m.read32(0x610)};
        if (r.base >= kMb) a.map.push_back(r);
        next = out.ebx;
    } while (next != 0 && a.map.size() < 32);
    return a;
}

// The store [base, base + bytes) within one usable entry of the BIOS's map
// and clear of every other entry: "" when it is.
std::string clear_of_the_firmware(const std::vector<MemoryRange>& map, std::uint64_t base, std::uint64_t bytes) {
    bool within = false;
    for (const MemoryRange& r : map) {
        const bool overlaps = r.base < base + bytes && base < r.base + r.length;
        if (r.type != 1 && overlaps) return "the store overlaps an entry of type " + std::to_string(r.type);
        within = within || (r.type == 1 && r.base <= base && base + bytes <= r.base + r.length);
    }
    return within ? "" : "the store lies in no usable entry";
}

struct PlaceCase {
    const char* name;
    std::uint32_t memory;           // the bench machine's memory
    std::vector<MemoryRange> map;   // E820h's list, and what E801h counts
    bool e820, e801;
    std::uint16_t extended_kb;      // AH=88h
    std::uint64_t e801_end;         // where E801h's count ends; 0: where E820h's usable memory from 1 MB ends
    std::uint32_t sectors;          // a hard-disk image of this size
    std::uint32_t base;
    Answers hooked;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class StorePlace : public testing::TestWithParam<PlaceCase> {};

TEST_P(StorePlace, StoreInUsableMemoryHiddenFromTheQueries) {
    const PlaceCase& c = GetParam();
    LoaderBench lb(VirtualDisk::hard_disk({4000, 255, 63}), c.memory);
    lb.bios().set_memory_map(c.map);
    lb.bios().e820 = c.e820;
    lb.bios().e801 = c.e801;
    lb.bios().set_extended_memory_kb(c.extended_kb);
    if (c.e801_end != 0) lb.bios().e801_end = c.e801_end;
    lb.place_hard_disk_image(c.sectors, {{20000, c.sectors}});
    const RunResult run = lb.boot();
    ASSERT_EQ(run.reason, Stop::Address) << run.detail << body_text(lb);
    EXPECT_EQ(lb.image_base(), c.base) << std::hex << lb.image_base();
    if (c.e820) EXPECT_EQ(clear_of_the_firmware(c.map, lb.image_base(), c.sectors * 512ull), "");
    EXPECT_EQ(lb.store(c.sectors - 1, 1), LoaderBench::image_sector(c.sectors - 1));
    EXPECT_EQ(ask(lb), c.hooked);
}

INSTANTIATE_TEST_SUITE_P(
    Maps, StorePlace,
    testing::Values(
        // Bochs with 64 MB: ACPI data at the top of the memory, which E801h
        // counts as memory; the store ends below the ACPI data. AH=88h (the
        // whole 63 MB) and E801h's blocks end below the store.
        PlaceCase{"AcpiAtTheTop", 64 * kMb,
                  low_and({{0x100000, 0x3ef0000, 1}, {0x3ff0000, 0x10000, 3}, {0xfffc0000, 0x40000, 2}}),
                  true, true, 64512, 64 * kMb, 8 * 2048, 0x37f0000,
                  {56256, true, 15360, 0x27f,
                   {{0x100000, 0x36f0000, 1}, {0x37f0000, 0x800000, 2}, {0x3ff0000, 0x10000, 3}, {0xfffc0000, 0x40000, 2}}}},
        // ACPI NVS and data between two usable ranges, and a reserved entry
        // overlapping the upper range's end: the store goes below that entry,
        // in the upper range; E801h, which counts up to the first gap, stays
        // the BIOS's own
        PlaceCase{"AcpiBetweenTwoRanges", 48 * kMb,
                  low_and({{0x100000, 0x1e00000, 1},
                           {0x1f00000, 0x80000, 4},
                           {0x1f80000, 0x80000, 3},
                           {0x2000000, 0x1000000, 1},
                           {0x2ff8000, 0x8000, 2}}),
                  true, true, 48128, 0, 4 * 2048, 0x2bf0000,
                  {43968, true, 15360, 0xf0,
                   {{0x100000, 0x1e00000, 1},
                    {0x1f00000, 0x80000, 4},
                    {0x1f80000, 0x80000, 3},
                    {0x2000000, 0xbf0000, 1},
                    {0x2bf0000, 0x400000, 2},
                    {0x2ff0000, 0x10000, 1},
                    {0x2ff8000, 0x8000, 2}}}},
        // a hole at 15 MB: the store at the top of the range above 16 MB;
        // E801h counts 1-15 MB and the blocks from 16 MB up to the store
        PlaceCase{"HoleBelow16Mb", 32 * kMb, low_and({{0x100000, 0xe00000, 1}, {0xf00000, 0x100000, 2}, {0x1000000, 0x1000000, 1}}),
                  true, true, 31744, 0, 4 * 2048, 0x1c00000,
                  {27648, true, 14336, 192,
                   {{0x100000, 0xe00000, 1}, {0xf00000, 0x100000, 2}, {0x1000000, 0xc00000, 1}, {0x1c00000, 0x400000, 2}}}},
        // the memory above 4 GB cannot hold the store: it goes below 16 MB and
        // E801h ends in 1-16 MB, no blocks above
        PlaceCase{"UsableAbove4Gb", 16 * kMb, low_and({{0x100000, 0xf00000, 1}, {4 * kGb, 4 * kGb, 1}}), true, true, 15360, 0,
                  4 * 2048, 0xc00000,
                  {11264, true, 11264, 0, {{0x100000, 0xb00000, 1}, {0xc00000, 0x400000, 2}, {4 * kGb, 4 * kGb, 1}}}},
        // no E820h: the top E801h reports; without E801h either, AH=88h's
        PlaceCase{"NoE820", 16 * kMb, low_and({{0x100000, 0xf00000, 1}}), false, true, 15360, 0, 4 * 2048, 0xc00000,
                  {11264, true, 11264, 0, {}}},
        PlaceCase{"Ah88Only", 16 * kMb, low_and({{0x100000, 0xf00000, 1}}), false, false, 7168, 0, 4 * 2048, 0x400000,
                  {3072, false, 0, 0, {}}}),
    [](const auto& info) { return std::string(info.param.name); });

// No usable range holds the image, though the memory from 1 MB up to the top
// would: Err 20 with the image's MB and the memory found above 1 MB (up to
// the end of the highest usable range), before anything is read.
TEST(StorePlace, NoRangeHoldsTheImage) {
    LoaderBench lb;
    lb.bios().set_memory_map(low_and({{0x100000, 0x700000, 1}, {0x800000, 0x100000, 2}, {0x900000, 0x700000, 1}}));
    lb.enter_hard_disk_image(8 * 2048, {{20000, 8 * 2048}});
    const RunResult run = lb.boot();
    EXPECT_EQ(run.reason, Stop::Halt) << run.detail;
    EXPECT_EQ(body_text(lb), with_numbers(messages::msg_err20, {8, 15}));
    EXPECT_TRUE(lb.body_transfers().empty());
}

// A machine whose memory from `dead_from` up to 640 KB keeps nothing written
// (its BIOS reports 640 KB): the resident copy does not read back, and the
// loader stops with Err 23 after the image has loaded, before it takes
// INT 13h or INT 15h or counts its drive.
struct DeadTopCase {
    const char* name;
    bool hard_disk;
    std::uint32_t dead_from;
};

void PrintTo(const DeadTopCase& c, std::ostream* os) { *os << c.name; }

class ResidentCopyCheck : public testing::TestWithParam<DeadTopCase> {};

TEST_P(ResidentCopyCheck, StopsBeforeAnyVectorIsTaken) {
    const DeadTopCase& c = GetParam();
    LoaderBench lb;
    lb.bios().set_base_memory_kb(640);
    if (c.hard_disk) lb.place_hard_disk_image(2048, {{20000, 2048}});
    else lb.place_image(2880, {{20000, 2880}}), lb.store_image_check(2880);
    lb.machine().ignore_writes(c.dead_from, 0xa0000);
    const std::uint16_t equipment = lb.machine().read16(PcBios::kEquipmentWord);
    const std::uint8_t disks = lb.machine().read8(PcBios::kHardDiskCount);
    const RunResult run = lb.boot();
    EXPECT_EQ(run.reason, Stop::Halt) << run.detail;
    const std::string loading = c.hard_disk ? std::string(messages::msg_loading_disk) + messages::msg_disk_loaded
                                            : std::string(messages::msg_loading_image) + messages::msg_image_loaded;
    EXPECT_EQ(body_text(lb), loading + messages::msg_err23);
    for (std::uint8_t vector : {0x13, 0x15}) EXPECT_EQ(lb.machine().vector(vector), Machine::bios_entry(vector)) << int{vector};
    EXPECT_EQ(lb.machine().read16(PcBios::kEquipmentWord), equipment);
    EXPECT_EQ(lb.machine().read8(PcBios::kHardDiskCount), disks);
}

INSTANTIATE_TEST_SUITE_P(Machines, ResidentCopyCheck,
                         testing::Values(DeadTopCase{"FloppyTopKb", false, 639 * 1024},
                                         DeadTopCase{"HardDiskTopKb", true, 639 * 1024},
                                         // no RAM in the whole reservation
                                         DeadTopCase{"FloppyReservation", false, 636 * 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace boot_tests
