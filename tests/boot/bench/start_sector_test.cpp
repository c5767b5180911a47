// The loader's start sector on the bench, started by the real boot record:
// how it walks the blocklist that configure_stage2 wrote, the reads it makes
// in packet and CHS mode, where the data goes, its errors, and the jump into
// the body.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "boot_chain.h"
#include "layout.h"

namespace boot_tests {
namespace {

using namespace bios_bench;

constexpr std::uint32_t kFirstSlot = kStartSector + layout::BLOCKLIST_FIRST_SLOT;
constexpr std::uint32_t kBodyLoad = std::uint32_t{layout::LOADER_BODY_SEGMENT} << 4;
// The loader file's sectors, the start sector included.
constexpr std::uint32_t kSectors = layout::LOADER_SIZE / layout::SECTOR_SIZE;

struct Read {
    std::uint8_t function;
    std::uint64_t lba;
    std::uint32_t count;
    friend bool operator==(const Read&, const Read&) = default;
};

std::ostream& operator<<(std::ostream& os, const Read& r) {
    return os << "{AH=" << std::hex << int{r.function} << std::dec << " lba=" << r.lba << " n=" << r.count << "}";
}

struct BlocklistEntry {
    std::uint32_t start;
    std::uint16_t count;
    std::uint16_t segment;
};

// The entries of a blocklist from slot 0 down, the first `slots` of them, or
// up to the first with count 0 when `slots` is 0.
template <class Read16, class Read32>
std::vector<BlocklistEntry> entries(Read16 read16, Read32 read32, std::size_t slots = 0) {
    std::vector<BlocklistEntry> list;
    for (std::uint32_t at = layout::BLOCKLIST_FIRST_SLOT; at >= layout::BLOCKLIST_LOWEST_SLOT;
         at -= layout::BLOCKLIST_ENTRY_SIZE) {
        list.push_back({read32(at), read16(at + 4), read16(at + 6)});
        if (slots != 0 ? list.size() == slots : list.back().count == 0) break;
    }
    return list;
}

struct WalkCase {
    const char* name;
    std::uint8_t drive;
    VirtualDisk disk;
    std::vector<SectorRun> runs;
    std::uint8_t entry_dl;     // DL at the boot record's entry
    std::uint8_t boot_drive;   // the boot record's parameter byte
    std::vector<Read> reads;   // the start sector's reads
    std::string screen;
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

std::uint32_t sectors_of(const std::vector<SectorRun>& runs) {
    std::uint32_t n = 0;
    for (const SectorRun& r : runs) n += r.sectors;
    return n;
}

class BlocklistWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(BlocklistWalk, LoadsTheBodyAndEntersIt) {
    const WalkCase& c = GetParam();
    BootChain chain;
    chain.bench.bios.attach(c.drive, c.disk);
    if (c.entry_dl != c.drive) chain.bench.bios.attach(c.entry_dl, VirtualDisk::hard_disk({1024, 255, 63}));
    const std::uint32_t file_sectors = sectors_of(c.runs);
    if (file_sectors * layout::SECTOR_SIZE > layout::LOADER_SIZE + layout::SECTOR_SIZE) chain.resize_loader(file_sectors);
    chain.place_loader(c.drive, c.runs);
    chain.set_stage1_byte(layout::STAGE1_BOOT_DRIVE, c.boot_drive);
    const Bytes patched = chain.loader;

    const RunResult run = chain.boot(c.entry_dl, kBodyEntry);

    ASSERT_EQ(run.reason, Stop::Address) << run.detail << " screen: " << chain.bench.bios.teletype();
    EXPECT_EQ(chain.bench.bios.teletype(), c.screen);

    // The reads after the boot record's own, all into the transfer buffer.
    const auto& transfers = chain.bench.bios.transfers();
    ASSERT_FALSE(transfers.empty());
    std::vector<Read> reads;
    for (std::size_t i = 1; i < transfers.size(); ++i) {
        reads.push_back({transfers[i].function, transfers[i].lba, transfers[i].count});
        EXPECT_TRUE(transfers[i].ok);
        EXPECT_EQ(transfers[i].drive, c.drive);
        EXPECT_EQ(transfers[i].buffer, std::uint32_t{layout::TRANSFER_SEGMENT} << 4);
    }
    EXPECT_EQ(reads, c.reads);

    // The body lies from 0820:0000 on, as in the file.
    Machine& m = chain.bench.machine;
    if (file_sectors > 1) {
        const std::size_t body = patched.size() - layout::SECTOR_SIZE;
        EXPECT_TRUE(m.read(kBodyLoad, body) == Bytes(patched.begin() + layout::SECTOR_SIZE, patched.end()));
    }

    // Every entry is used up: start and segment advanced by its count.
    auto as_written = entries([&](std::uint32_t at) { return static_cast<std::uint16_t>(patched[at] | patched[at + 1] << 8); },
                              [&](std::uint32_t at) { return testing_support::le(patched, at, 4); });
    auto in_memory = entries([&](std::uint32_t at) { return m.read16(kStartSector + at); },
                             [&](std::uint32_t at) { return m.read32(kStartSector + at); }, as_written.size());
    ASSERT_EQ(in_memory.size(), as_written.size());
    EXPECT_EQ(in_memory.back().count, 0);
    for (std::size_t i = 0; i + 1 < as_written.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(in_memory[i].count, 0);
        EXPECT_EQ(in_memory[i].start, as_written[i].start + as_written[i].count);
        EXPECT_EQ(in_memory[i].segment, as_written[i].segment + as_written[i].count * 0x20);
    }

    // The jump into the body.
    EXPECT_EQ(run.regs.cs, layout::LOADER_RUN_SEGMENT);
    EXPECT_EQ(run.regs.ip(), layout::LOADER_ENTRY_OFFSET);
    EXPECT_EQ(run.regs.dl(), c.drive);
    EXPECT_EQ(run.regs.ch(), c.drive);
}

VirtualDisk chs_only(Geometry g) { return VirtualDisk::hard_disk(g, false); }

// 375 = 5 * 63 + 60: sector index 60 of its track.
INSTANTIATE_TEST_SUITE_P(
    StartSector, BlocklistWalk,
    testing::Values(
        // The run's start crosses sector 65536 (the carry into its high word).
        WalkCase{"packet_run_of_300_sectors", 0x80, VirtualDisk::hard_disk({1024, 255, 63}), {{65400, 301}}, 0x80,
                 0xff, {{0x42, 65401, 127}, {0x42, 65528, 127}, {0x42, 65655, 46}},
                 "LOAD Loading Vedade...done\r\n"},
        WalkCase{"chs_rest_of_track_then_whole_tracks", 0x80, chs_only({1024, 16, 63}), {{2000, 1}, {375, 139}}, 0x80,
                 0xff, {{0x02, 375, 3}, {0x02, 378, 63}, {0x02, 441, 63}, {0x02, 504, 10}},
                 "LOAD Loading Vedade....done\r\n"},
        WalkCase{"two_runs_to_their_segments", 0x80, VirtualDisk::hard_disk({1024, 255, 63}), {{2000, 11}, {5000, kSectors - 11}},
                 0x80, 0xff, {{0x42, 2001, 10}, {0x42, 5000, kSectors - 11}}, "LOAD Loading Vedade..done\r\n"},
        WalkCase{"floppy_track_by_track", 0x00, VirtualDisk::floppy(), {{10, kSectors}}, 0x00, 0xff,
                 {{0x02, 11, 7}, {0x02, 18, 18}, {0x02, 36, 18}, {0x02, 54, kSectors - 44}}, "LOAD Loading Vedade....done\r\n"},
        WalkCase{"boot_drive_81h", 0x81, VirtualDisk::hard_disk({1024, 255, 63}), {{7000, kSectors}}, 0x80, 0x81,
                 {{0x42, 7001, kSectors - 1}}, "LOAD Loading Vedade.done\r\n"}),
    [](const testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

// The two runs' data land at 0820:0000 and 0960:0000, whatever lies between
// them on the disk.
TEST(StartSector, EachRunGoesToItsSegment) {
    BootChain chain;
    auto& disk = chain.bench.bios.attach(0x80, VirtualDisk::hard_disk({1024, 255, 63}));
    disk.write(2011, Bytes(512 * 10, 0xcc));  // between the runs
    chain.place_loader(0x80, {{2000, 11}, {5000, kSectors - 11}});
    ASSERT_EQ(chain.boot(0x80, kBodyEntry).reason, Stop::Address);
    Machine& m = chain.bench.machine;
    const Bytes& file = chain.loader;
    EXPECT_TRUE(m.read(0x8200, 10 * 512) == Bytes(file.begin() + 512, file.begin() + 11 * 512));
    EXPECT_TRUE(m.read(0x9600, 512) == Bytes(file.begin() + 11 * 512, file.begin() + 12 * 512));
    EXPECT_EQ(m.read16(kFirstSlot - 8 + 6), 0x0960 + (kSectors - 11) * 0x20);
}

struct FailCase {
    const char* name;
    std::uint8_t drive;
    VirtualDisk disk;
    std::vector<SectorRun> runs;
    std::vector<Failure> failures;
    std::vector<Read> reads;  // the start sector's reads, the failed one last
    std::string screen;
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class StartSectorError : public testing::TestWithParam<FailCase> {};

TEST_P(StartSectorError, StopsAfterItsDots) {
    const FailCase& c = GetParam();
    BootChain chain;
    chain.bench.bios.attach(c.drive, c.disk);
    chain.resize_loader(sectors_of(c.runs));
    chain.place_loader(c.drive, c.runs);
    for (const Failure& f : c.failures) chain.bench.bios.inject(f);

    const RunResult run = chain.boot(c.drive, kBodyEntry);

    EXPECT_EQ(run.reason, Stop::EndlessLoop) << run.detail;
    EXPECT_EQ(chain.bench.bios.teletype(), c.screen);
    std::vector<Read> reads;
    const auto& transfers = chain.bench.bios.transfers();
    for (std::size_t i = 1; i < transfers.size(); ++i)
        reads.push_back({transfers[i].function, transfers[i].lba, transfers[i].count});
    EXPECT_EQ(reads, c.reads);
}

INSTANTIATE_TEST_SUITE_P(
    StartSector, StartSectorError,
    testing::Values(
        // 2870 = track 159, index 8: ten sectors to the end of the disk's
        // last cylinder, then cylinder 80 lies beyond the geometry.
        FailCase{"run_beyond_the_last_cylinder", 0x00, VirtualDisk::floppy(), {{5, 1}, {2870, 20}}, {},
                 {{0x02, 2870, 10}}, "LOAD Loading Vedade.Geom Error"},
        FailCase{"packet_read_fails_once",
                 0x80,
                 VirtualDisk::hard_disk({1024, 255, 63}),
                 {{1000, 1}, {4000, 200}},
                 {{.function = 0x42, .lba = 4127}},
                 {{0x42, 4000, 127}, {0x42, 4127, 73}},
                 "LOAD Loading Vedade.Read Error"},
        FailCase{"chs_read_fails_once",
                 0x80,
                 chs_only({1024, 16, 63}),
                 {{100, 1}, {630, 70}},
                 {{.function = 0x02, .lba = 693}},
                 {{0x02, 630, 63}, {0x02, 693, 7}},
                 "LOAD Loading Vedade.Read Error"}),
    [](const testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

// The body that the list brings in is run only when it ends with the
// loader's end mark; anything else stops after the dots with "Body Error".
struct BodyCase {
    const char* name;
    // Changes the disk after the loader was placed at 5000 (kSectors);
    // `shipped` is the start sector as it ships, unpatched.
    std::function<void(VirtualDisk&, const Bytes& shipped)> change;
    std::string screen;
};

void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class StartSectorBodyCheck : public testing::TestWithParam<BodyCase> {};

TEST_P(StartSectorBodyCheck, StopsWithItsMessageInsteadOfRunningIt) {
    BootChain chain;
    auto& disk = chain.bench.bios.attach(0x80, VirtualDisk::hard_disk({1024, 255, 63}));
    const Bytes shipped(chain.loader.begin(), chain.loader.begin() + layout::SECTOR_SIZE);
    chain.place_loader(0x80, {{5000, kSectors}});
    GetParam().change(disk, shipped);

    const RunResult run = chain.boot(0x80, kBodyEntry);

    EXPECT_EQ(run.reason, Stop::EndlessLoop) << run.detail;
    EXPECT_EQ(chain.bench.bios.teletype(), GetParam().screen);
}

Bytes random_bytes(std::size_t n) {
    Bytes b(n);
    std::uint32_t x = 12345;
    for (auto& byte : b) {
        x = x * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(x >> 16);
    }
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    StartSector, StartSectorBodyCheck,
    testing::Values(
        BodyCase{"body_of_zeros", [](VirtualDisk& d, const Bytes&) { d.write(5001, Bytes((kSectors - 1) * 512, 0)); },
                 "LOAD Loading Vedade.Body Error"},
        BodyCase{"body_of_random_bytes", [](VirtualDisk& d, const Bytes&) { d.write(5001, random_bytes((kSectors - 1) * 512)); },
                 "LOAD Loading Vedade.Body Error"},
        // The start sector as shipped: its placeholder list reads the body's
        // sectors from 1058 (0x422), which hold something else.
        BodyCase{"shipped_placeholder_list",
                 [](VirtualDisk& d, const Bytes& shipped) {
                     d.write(1058, random_bytes((kSectors - 1) * 512));
                     d.write(5000, shipped);
                 },
                 "LOAD Loading Vedade.Body Error"},
        // A list that ends one sector early: the end mark never comes in.
        BodyCase{"list_one_sector_short",
                 [](VirtualDisk& d, const Bytes&) {
                     Bytes sector = d.read(5000, 1);
                     sector[layout::BLOCKLIST_FIRST_SLOT + 4] = kSectors - 2;
                     d.write(5000, sector);
                 },
                 "LOAD Loading Vedade.Body Error"},
        BodyCase{"empty_list",
                 [](VirtualDisk& d, const Bytes&) {
                     Bytes sector = d.read(5000, 1);
                     sector[layout::BLOCKLIST_FIRST_SLOT + 4] = 0;
                     d.write(5000, sector);
                 },
                 "LOAD Loading VedadeBody Error"}),
    [](const testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace boot_tests
