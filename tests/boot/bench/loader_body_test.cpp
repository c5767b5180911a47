// The loader body's loading phase on the bench: the image sector table walk
// in runs, the read mode, the reads with their retries and their fallback to
// single sectors, the image store, the image check, the memory check, the
// messages and the fatal stops, up to the jump into the image's boot sector.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "loader_bench.h"
#include "messages.h"

namespace boot_tests {
namespace {

using namespace bios_bench;

// The messages as the screen receives them, from the one table the loader's
// strings are made from (boot/messages.def).
const std::string kMsg11 = messages::msg_loading_image;
const std::string kMsg12 = messages::msg_image_loaded;

// The body's part of the screen: what follows the start sector's "done".
std::string body_text(const LoaderBench& bench) {
    const std::string& all = bench.chain.bench.bios.teletype();
    const auto done = all.find("done\r\n");
    return done == std::string::npos ? all : all.substr(done + 6);
}

constexpr std::uint32_t kTransferBuffer = layout::TRANSFER_SEGMENT * 16;

// The disk sectors the reads covered, one per sector, in order.
std::vector<std::uint64_t> sectors_read(const std::vector<Transfer>& transfers) {
    std::vector<std::uint64_t> list;
    for (const Transfer& t : transfers)
        for (std::uint32_t k = 0; k < t.count; ++k) list.push_back(t.lba + k);
    return list;
}

// The table as the configurator writes it for `runs`: one sector per entry.
std::vector<std::uint64_t> listed(const std::vector<SectorRun>& runs) {
    std::vector<std::uint64_t> list;
    for (const SectorRun& r : runs)
        for (std::uint32_t k = 0; k < r.sectors; ++k) list.push_back(r.lba + k);
    return list;
}

TEST(LoaderBody, LoadsEveryListedSectorAndBootsSectorZero) {
    LoaderBench lb;
    // two runs, the second one before the first on the disk
    lb.place_image(2880, {{50000, 1000}, {9000, 1880}});
    const RunResult run = lb.boot();
    ASSERT_EQ(run.reason, Stop::Address) << run.detail << body_text(lb);
    EXPECT_EQ(body_text(lb), kMsg11 + kMsg12);

    EXPECT_EQ(sectors_read(lb.body_transfers()), listed({{50000, 1000}, {9000, 1880}}));
    EXPECT_EQ(lb.store(0, 2880), LoaderBench::image(2880));

    // The boot sector came from image sector 0; DL = 00h at the jump.
    EXPECT_EQ(lb.machine().read(0x7c00, 512), LoaderBench::image_sector(0));
    EXPECT_EQ(run.regs.dl(), 0x00);
    EXPECT_EQ(run.regs.cs, 0x0000);
    // The boot drive byte holds the drive the start sector handed over.
    EXPECT_EQ(lb.machine().read8(layout::LOADER_LOAD_ADDRESS + layout::LOADER_BOOT_DRIVE), 0x80);
}

// A loader installed without an image (its table empty, as shipped, or
// emptied) says so and boots nothing; the store is not touched.
TEST(LoaderBody, EmptyTableSaysNoImageIsInstalled) {
    const std::string kErr21 = messages::msg_err21;
    for (bool as_shipped : {true, false}) {
        SCOPED_TRACE(as_shipped ? "table as shipped" : "first entry 0");
        LoaderBench lb;
        if (!as_shipped) lb.set_table({});
        const RunResult run = lb.boot();
        EXPECT_EQ(run.reason, Stop::Halt) << run.detail;
        EXPECT_EQ(body_text(lb), kErr21);
        EXPECT_TRUE(lb.body_transfers().empty());
        EXPECT_TRUE(lb.machine().calls_to(0x15).empty());
        EXPECT_EQ(lb.machine().vector(0x13), Machine::bios_entry(0x13)) << "nothing taken over";
    }
}

// The body runs nothing of the resident part (nor the load-time routines in
// its room) unless the part is its own: a damaged signature, or a part of
// zeros whose routines would run as garbage, stop with Err 22 printed by the
// body alone, before any read, memory query or takeover.
TEST(LoaderBody, DamagedResidentPartStopsBeforeAnyOfItRuns) {
    const std::string kErr22 = messages::msg_err22;
    const std::vector<std::pair<const char*, std::function<void(Bytes&)>>> damages = {
        {"signature", [](Bytes& f) { f.at(layout::RESIDENT_PART + 5) ^= 0x20; }},
        {"part of zeros",
         [](Bytes& f) { std::fill(f.begin() + layout::RESIDENT_PART, f.begin() + layout::LOADER_END_MARK_AT, 0); }},
    };
    for (const auto& [name, damage] : damages) {
        SCOPED_TRACE(name);
        LoaderBench lb;
        lb.place_image(2880, {{9000, 2880}});
        damage(lb.chain.loader);
        const RunResult run = lb.boot();
        EXPECT_EQ(run.reason, Stop::Halt) << run.detail;
        EXPECT_EQ(body_text(lb), kErr22);
        EXPECT_TRUE(lb.body_transfers().empty());
        EXPECT_TRUE(lb.machine().calls_to(0x15).empty());
        EXPECT_EQ(lb.machine().vector(0x13), Machine::bios_entry(0x13)) << "nothing taken over";
    }
}

TEST(LoaderBody, EntriesPastTheImageAreReadAndDropped) {
    LoaderBench lb;
    lb.place_image(2880, {{9000, 2880}, {20000, 2880}});  // 5,760 entries, 1.44 MB geometry
    const RunResult run = lb.boot();
    ASSERT_EQ(run.reason, Stop::Address) << run.detail;
    EXPECT_EQ(sectors_read(lb.body_transfers()), listed({{9000, 2880}, {20000, 2880}}));
    EXPECT_EQ(lb.store(2879, 1), LoaderBench::image_sector(2879));
    // nothing stored past the image, up to the end of memory
    const std::uint32_t end = lb.image_base() + 2880 * 512;
    EXPECT_EQ(lb.machine().read(end, Machine::kMemorySize - end), Bytes(Machine::kMemorySize - end, 0));
}

struct ReadModeCase {
    const char* name;
    std::uint64_t total_sectors;
    bool extensions;
    std::uint16_t support;  // CX of AH=41h
    std::uint8_t read;      // the function every table read uses
    bool drive_parameters = true;  // AH=08h answers
};

void PrintTo(const ReadModeCase& c, std::ostream* os) { *os << c.name; }

class ReadMode : public testing::TestWithParam<ReadModeCase> {};

TEST_P(ReadMode, FollowsTheCylindersPast1024) {
    const ReadModeCase& c = GetParam();
    VirtualDisk disk = VirtualDisk::hard_disk({1024, 255, 63}, c.extensions);
    disk.total_sectors = c.total_sectors;
    disk.extension_support = c.support;
    disk.drive_parameters = c.drive_parameters;
    LoaderBench lb(disk);
    lb.place_image(2880, {{9000, 2880}});
    const RunResult run = lb.boot();
    ASSERT_EQ(run.reason, Stop::Address) << run.detail;
    for (const Transfer& t : lb.body_transfers()) ASSERT_EQ(t.function, c.read) << c.name;
    EXPECT_EQ(sectors_read(lb.body_transfers()), listed({{9000, 2880}}));
    EXPECT_EQ(lb.store(0, 2880), LoaderBench::image(2880));
}

INSTANTIATE_TEST_SUITE_P(
    Disks, ReadMode,
    testing::Values(ReadModeCase{"Cylinders995", 16'000'000, true, 1, 0x02},
                    ReadModeCase{"Cylinders1244", 20'000'000, true, 1, 0x42},
                    ReadModeCase{"Cylinders38913", 625'142'448, true, 1, 0x42},
                    ReadModeCase{"Cylinders121601", 1'953'525'168, true, 1, 0x42},
                    ReadModeCase{"NoPacketSupport", 20'000'000, true, 0, 0x02},
                    ReadModeCase{"NoExtensions", 0, false, 1, 0x02},
                    // no geometry to divide by: only packets can read the drive
                    ReadModeCase{"NoDriveParameters", 16'000'000, true, 1, 0x42, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoaderBody, ChsReadsStopAtCylinder1024) {
    LoaderBench lb(VirtualDisk::hard_disk({1024, 255, 63}, false));
    // The last sector that CHS reaches loads; the next one is refused.
    lb.disk().write(16'450'559, LoaderBench::image_sector(0));
    lb.set_table({16'450'559, 16'450'560});
    const RunResult run = lb.boot();
    EXPECT_EQ(run.reason, Stop::Halt) << run.detail;
    EXPECT_EQ(body_text(lb), kMsg11 + messages::msg_err13);
    ASSERT_EQ(lb.body_transfers().size(), 1u);
    EXPECT_EQ(lb.store(0, 1), LoaderBench::image_sector(0));
}

// How the table is read: each run of consecutive disk sectors with as few
// requests as the drive allows.
enum class Drive { packet, chs18, chs63 };

struct ShapeCase {
    const char* name;
    Drive drive;
    std::uint32_t sectors;         // image size
    std::vector<SectorRun> runs;   // where the image lies, in image order
    std::size_t requests;          // reads the body makes
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

VirtualDisk disk_for(Drive drive) {
    switch (drive) {
        case Drive::chs18: return VirtualDisk::hard_disk({1024, 16, 18}, false);
        case Drive::chs63: return VirtualDisk::hard_disk({1024, 255, 63}, false);
        case Drive::packet: break;
    }
    VirtualDisk disk = VirtualDisk::hard_disk({1024, 255, 63});
    disk.total_sectors = 20'000'000;  // past 1024 cylinders: packet reads
    return disk;
}

// 300 runs of 9 or 10 sectors with gaps between them, 2,880 sectors in all.
std::vector<SectorRun> scattered_runs() {
    std::vector<SectorRun> runs;
    std::uint32_t lba = 100000;
    for (std::uint32_t k = 0; k < 300; ++k) {
        const std::uint32_t n = k % 5 < 3 ? 10 : 9;
        runs.push_back({lba, n});
        lba += n + 7 + k % 3;
    }
    return runs;
}

class RequestShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(RequestShape, FewestRequestsTheDriveAllows) {
    const ShapeCase& c = GetParam();
    LoaderBench lb(disk_for(c.drive));
    lb.place_image(c.sectors, c.runs);
    const RunResult run = lb.boot();
    ASSERT_EQ(run.reason, Stop::Address) << run.detail << body_text(lb);
    EXPECT_EQ(body_text(lb), kMsg11 + kMsg12);

    const auto reads = lb.body_transfers();
    const std::uint8_t function = c.drive == Drive::packet ? 0x42 : 0x02;
    const std::uint32_t spt = lb.disk().geometry.sectors;
    const std::uint32_t limit = c.drive == Drive::packet ? 127 : spt;
    for (std::size_t k = 0; k < reads.size(); ++k) {
        const Transfer& t = reads[k];
        ASSERT_TRUE(t.ok) << k;
        ASSERT_EQ(t.function, function) << k;
        ASSERT_GE(t.count, 1u) << k;
        ASSERT_LE(t.count, limit) << k;
        if (c.drive != Drive::packet) ASSERT_LE(t.lba % spt + t.count, spt) << "request " << k << " leaves its track";
        ASSERT_EQ(t.buffer, kTransferBuffer) << k;
        ASSERT_EQ(t.buffer >> 16, (t.buffer + t.count * 512 - 1) >> 16) << "request " << k << " crosses 64 KB";
        // A request stops early only where the disk sectors stop following.
        if (k + 1 < reads.size() && reads[k + 1].lba == t.lba + t.count) {
            const bool full = c.drive == Drive::packet ? t.count == 127 : (t.lba + t.count) % spt == 0;
            ASSERT_TRUE(full) << "request " << k << " of " << t.count << " stops inside a run";
        }
    }
    EXPECT_EQ(reads.size(), c.requests);
    EXPECT_EQ(sectors_read(reads), listed(c.runs));
    EXPECT_EQ(lb.store(0, c.sectors), LoaderBench::image(c.sectors)) << "the store is the image byte for byte";
    // One block move into the store per request, and one for the boot sector.
    const auto& moves = lb.machine().calls_to(0x15);
    EXPECT_EQ(std::count_if(moves.begin(), moves.end(), [](const auto& call) { return call.in.ah() == 0x87; }),
              static_cast<long>(reads.size() + 1));
}

INSTANTIATE_TEST_SUITE_P(
    Tables, RequestShape,
    testing::Values(
        // 22 x 127 + 86
        ShapeCase{"Contiguous1440k", Drive::packet, 2880, {{20000, 2880}}, 23},
        // 45 x 127 + 45
        ShapeCase{"Contiguous2880k", Drive::packet, 5760, {{20000, 5760}}, 46},
        // 7 x 127 + 111, 14 x 127 + 102
        ShapeCase{"TwoRuns", Drive::packet, 2880, {{50000, 1000}, {9000, 1880}}, 23},
        // 3 x 127 + 119, 11 x 127 + 103, 6 x 127 + 118
        ShapeCase{"ThreeRuns", Drive::packet, 2880, {{30000, 500}, {10000, 1500}, {70000, 880}}, 23},
        ShapeCase{"ThreeHundredRuns", Drive::packet, 2880, scattered_runs(), 300},
        // runs meeting on the disk but not in image order stay apart
        ShapeCase{"RunsOutOfDiskOrder", Drive::packet, 2880, {{21000, 1880}, {20000, 1000}}, 23},
        // image sectors 100-226, 227-353 ... cross the store's 64 KB lines
        ShapeCase{"AcrossStore64KLines", Drive::packet, 2880, {{9000, 100}, {20000, 2780}}, 23},
        // 20000 is sector 2 of its track: 16, then 159 tracks of 18, then 2
        ShapeCase{"Chs18", Drive::chs18, 2880, {{20000, 2880}}, 161},
        // 9000 is sector 54 of its track: 9, then 45 tracks of 63, then 36
        ShapeCase{"Chs63", Drive::chs63, 2880, {{9000, 2880}}, 47},
        ShapeCase{"Chs63TwoRuns", Drive::chs63, 2880, {{9000, 1000}, {63 * 500, 1880}}, 17 + 30}),
    [](const auto& info) { return std::string(info.param.name); });

// The INT 13h functions from the first failed read on.
std::vector<std::uint8_t> functions_from_first_failure(LoaderBench& lb, std::uint8_t function) {
    std::vector<std::uint8_t> around;
    for (const auto& call : lb.machine().calls_to(0x13)) {
        if (around.empty() && !(call.in.ah() == function && call.out.carry())) continue;
        around.push_back(call.in.ah());
    }
    return around;
}

struct RetryCase {
    std::uint8_t function;  // read function the disk is read with
    int failures;           // of the request covering sector 9005
    bool loads;
    std::vector<std::uint32_t> counts;  // of the reads from the first failed one on, up to 9005
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << "AH=" << std::hex << int{c.function} << " x" << std::dec << c.failures; }

class ReadRetries : public testing::TestWithParam<RetryCase> {};

TEST_P(ReadRetries, FiveAttemptsPerRequestThenSingleSectors) {
    const RetryCase& c = GetParam();
    VirtualDisk disk = VirtualDisk::hard_disk({1024, 255, 63}, c.function == 0x42);
    disk.total_sectors = 20'000'000;
    LoaderBench lb(disk);
    lb.place_image(2880, {{9000, 2880}});
    lb.bios().inject({.function = c.function, .drive = 0x80, .lba = 9005, .times = c.failures});
    const RunResult run = lb.boot();
    const auto around = functions_from_first_failure(lb, c.function);

    // Each failed attempt is followed by a reset.
    std::vector<std::uint8_t> want;
    for (int i = 0; i < std::min(c.failures, 5); ++i) want.insert(want.end(), {c.function, 0x00});
    std::vector<std::uint8_t> head = around;
    head.resize(want.size());
    EXPECT_EQ(head, want);

    std::vector<std::uint32_t> counts;
    bool failing = false;
    for (const Transfer& t : lb.body_transfers()) {
        failing = failing || !t.ok;
        if (failing && t.lba <= 9005) counts.push_back(t.count);
    }
    EXPECT_EQ(counts, c.counts);
    if (c.loads) {
        ASSERT_EQ(run.reason, Stop::Address) << run.detail << body_text(lb);
        EXPECT_EQ(lb.store(0, 2880), LoaderBench::image(2880));
    } else {
        EXPECT_EQ(run.reason, Stop::Halt) << run.detail;
        EXPECT_EQ(body_text(lb), kMsg11 + messages::msg_err10);
        // the last read was the bad sector by itself
        ASSERT_FALSE(lb.body_transfers().empty());
        EXPECT_EQ(lb.body_transfers().back().lba, 9005u);
        EXPECT_EQ(lb.body_transfers().back().count, 1u);
    }
}

const std::vector<std::uint32_t> kFallback = [] {
    std::vector<std::uint32_t> counts(5, 63);          // the track's request, five times
    counts.insert(counts.end(), 6, 1);                // then 9000 ... 9005 one by one
    return counts;
}();

INSTANTIATE_TEST_SUITE_P(
    Reads, ReadRetries,
    testing::Values(
        // CHS: 9000 is sector 54 of its track, the first request is 9 sectors
        RetryCase{0x02, 4, true, {9, 9, 9, 9, 9}},
        // the request fails five times; alone, every sector reads
        RetryCase{0x02, 5, true, {9, 9, 9, 9, 9, 1, 1, 1, 1, 1, 1}},
        // a bad sector: five attempts of the request, then five of the sector
        RetryCase{0x02, 1000, false, {9, 9, 9, 9, 9, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        RetryCase{0x42, 4, true, {127, 127, 127, 127, 127}},
        RetryCase{0x42, 5, true, {127, 127, 127, 127, 127, 1, 1, 1, 1, 1, 1}},
        RetryCase{0x42, 1000, false, {127, 127, 127, 127, 127, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}));

// The image check: the CRC-32 the configurator stored against the one of
// what was loaded, before anything of the image runs.
TEST(ImageCheck, MatchingCrcBoots) {
    LoaderBench lb;
    lb.place_image(2880, {{50000, 1000}, {9000, 1880}});
    lb.store_image_check(2880);
    const RunResult run = lb.boot();
    ASSERT_EQ(run.reason, Stop::Address) << run.detail << body_text(lb);
    EXPECT_EQ(body_text(lb), kMsg11 + kMsg12);
    EXPECT_EQ(lb.machine().read(0x7c00, 512), LoaderBench::image_sector(0));
}

TEST(ImageCheck, MatchingCrcOf2880kImageBoots) {
    LoaderBench lb;
    lb.place_image(5760, {{20000, 5000}, {9000, 760}});
    lb.store_image_check(5760);
    const RunResult run = lb.boot();
    ASSERT_EQ(run.reason, Stop::Address) << run.detail << body_text(lb);
}

const std::string kErr19 = messages::msg_err19;

struct CheckCase {
    const char* name;
    std::function<void(LoaderBench&)> change;  // after the install's check was stored
    bool boots;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class ImageChanged : public testing::TestWithParam<CheckCase> {};

TEST_P(ImageChanged, StopsBeforeTheImageRuns) {
    LoaderBench lb;
    lb.place_image(2880, {{9000, 2880}});
    lb.store_image_check(2880);
    GetParam().change(lb);
    const RunResult run = lb.boot();
    if (GetParam().boots) {
        ASSERT_EQ(run.reason, Stop::Address) << run.detail << body_text(lb);
        EXPECT_EQ(body_text(lb), kMsg11 + kMsg12);
        return;
    }
    EXPECT_EQ(run.reason, Stop::Halt) << run.detail;
    EXPECT_EQ(body_text(lb), kMsg11 + kErr19);
    // Nothing of the image ran, nor was its boot sector read; INT 13h is the BIOS's.
    EXPECT_NE(lb.machine().read(0x7c00, 512), LoaderBench::image_sector(0));
    EXPECT_EQ(lb.machine().read32(layout::IVT_INT13), 0xf000e013u);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ImageChanged,
    testing::Values(
        CheckCase{"Unchanged", [](LoaderBench&) {}, true},
        CheckCase{"OneByteOfTheLastSector",
                  [](LoaderBench& lb) {
                      Bytes s = LoaderBench::image_sector(2879);
                      s[511] ^= 1;
                      lb.disk().write(9000 + 2879, s);
                  },
                  false},
        CheckCase{"AnotherImageOnTheSectors",
                  [](LoaderBench& lb) { lb.disk().write(9000, Bytes(2880 * 512, 0xf6)); }, false},
        CheckCase{"StoredCrcDiffers", [](LoaderBench& lb) { lb.set_image_check(layout::IMAGE_CHECK_ON, 0x12345678); },
                  false},
        // a table shorter than the image: the missing sectors are not the image's
        CheckCase{"TableShorterThanTheImage",
                  [](LoaderBench& lb) {
                      std::vector<std::uint32_t> entries;
                      for (std::uint32_t i = 0; i < 2000; ++i) entries.push_back(9000 + i);
                      lb.set_table(entries);
                  },
                  false},
        // no flag: a loader patched without the check boots whatever it reads
        CheckCase{"NoFlagBootsAsBefore",
                  [](LoaderBench& lb) {
                      lb.set_image_check(0, 0x12345678);
                      lb.disk().write(9000 + 100, Bytes(512, 0xee));
                  },
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// Memory: where the store goes, before any loading: at the top of the memory
// INT 15h reports (one usable range here, which E820h and E801h tell alike;
// AH=88h on a machine without either), on a 64 KB boundary, above 1 MB and
// the HMA after it; Err 20 when the image does not fit there.
struct MemoryCase {
    const char* name;
    std::uint32_t memory_top;    // end of the usable memory from 1 MB, as E820h and E801h tell it
    bool e801;
    std::uint16_t extended_kb;   // AH=88h
    std::uint32_t sectors;
    std::uint32_t base;          // 0: refused
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

class MemorySize : public testing::TestWithParam<MemoryCase> {};

TEST_P(MemorySize, StoreGoesToTheTopOfMemory) {
    const MemoryCase& c = GetParam();
    LoaderBench lb;
    lb.bios().set_memory_map({{0, 0x9fc00, 1}, {0x100000, c.memory_top - 0x100000, 1}});
    lb.bios().e801 = c.e801;
    lb.bios().e820 = c.e801;  // a BIOS without E801h has no E820h either
    lb.bios().set_extended_memory_kb(c.extended_kb);
    lb.place_image(c.sectors, {{20000, c.sectors}});
    const RunResult run = lb.boot();
    if (c.base != 0) {
        ASSERT_EQ(run.reason, Stop::Address) << run.detail << body_text(lb);
        EXPECT_EQ(lb.image_base(), c.base);
        EXPECT_EQ(lb.store(0, c.sectors), LoaderBench::image(c.sectors));
        return;
    }
    EXPECT_EQ(run.reason, Stop::Halt) << run.detail;
    // the image's MB rounded up, the memory found above 1 MB rounded down
    std::string err20 = messages::msg_err20;
    const std::uint32_t above_1mb = c.e801 ? c.memory_top - 0x100000 : c.extended_kb * 1024u;
    for (std::uint32_t n : {(c.sectors + 2047) / 2048, above_1mb >> 20})
        err20.replace(err20.find('#'), 1, std::to_string(n));
    EXPECT_EQ(body_text(lb), err20);
    EXPECT_TRUE(lb.body_transfers().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Machines, MemorySize,
    testing::Values(
        // 16 MB: 16 MB - 1,440 KB = E98000h, down to E90000h; 16 MB - 2,880 KB = D30000h
        MemoryCase{"Mb16With1440k", 0x1000000, true, 15360, 2880, 0xe90000},
        MemoryCase{"Mb16With2880k", 0x1000000, true, 15360, 5760, 0xd30000},
        // E801h is asked before AH=88h
        MemoryCase{"E801BeforeAh88", 0xc00000, true, 15360, 2880, 0xa90000},
        MemoryCase{"Mb3With1440k", 0x300000, true, 2048, 2880, 0x190000},
        // the lowest store starts at 1 MB + 64 KB
        MemoryCase{"JustAboveTheHma", 0x278000, true, 1504, 2880, 0x110000},
        MemoryCase{"OneKbShort", 0x277c00, true, 1503, 2880, 0},
        MemoryCase{"Mb2With1440k", 0x200000, true, 1024, 2880, 0},
        MemoryCase{"Mb4With2880k", 0x400000, true, 3072, 5760, 0x130000},
        MemoryCase{"Mb3With2880k", 0x300000, true, 2048, 5760, 0},
        // without E801h, AH=88h tells the top
        MemoryCase{"Ah88Only", 0x1000000, false, 7168, 5760, 0x530000},
        MemoryCase{"Ah88OnlyTooSmall", 0x1000000, false, 1024, 2880, 0},
        // some BIOSes answer 0 and tell the size by other means: the shipped
        // base, no refusal
        // the other formats, at the top of 16 MB on 64 KB boundaries
        MemoryCase{"Mb16With360k", 0x1000000, true, 15360, 720, 0xfa0000},
        MemoryCase{"Mb16With720k", 0x1000000, true, 15360, 1440, 0xf40000},
        MemoryCase{"Mb16With1200k", 0x1000000, true, 15360, 2400, 0xed0000},
        MemoryCase{"Mb16WithDmf1680k", 0x1000000, true, 15360, 3360, 0xe50000},
        MemoryCase{"Mb16With1722k", 0x1000000, true, 15360, 3444, 0xe50000},
        MemoryCase{"JustAboveTheHmaWith360k", 0x16a000, true, 424, 720, 0x110000},
        MemoryCase{"OneKbShortWith360k", 0x169c00, true, 423, 720, 0},
        MemoryCase{"BiosAnswersZero", 0x1000000, false, 0, 2880, layout::IMAGE_BASE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoaderBody, FailedStoreMoveStopsBeforeTheBoot) {
    LoaderBench lb;
    lb.place_image(2880, {{9000, 2880}});
    lb.bios().inject({.vector = 0x15, .function = 0x87, .times = 1, .status = 0x03});
    const RunResult run = lb.boot();
    EXPECT_EQ(run.reason, Stop::Halt) << run.detail;
    EXPECT_EQ(body_text(lb), kMsg11 + messages::msg_err18);
    EXPECT_EQ(lb.body_transfers().size(), 1u);
}

}  // namespace
}  // namespace boot_tests
