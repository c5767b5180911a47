// The loader body's loading phase on the bench: the image sector table walk,
// the read mode, the reads with their retries, the image store, the messages
// and the fatal stops, up to the jump into the image's boot sector.
#include <gtest/gtest.h>

#include "loader_bench.h"

namespace boot_tests {
namespace {

using namespace bios_bench;

const std::string kMsg11 = "\n\rMsg 11: Loading floppy image\n\r";
const std::string kMsg12 = "Msg 12: Floppy image loaded\n\r";

// The body's part of the screen: what follows the start sector's "done".
std::string body_text(const LoaderBench& bench) {
    const std::string& all = bench.chain.bench.bios.teletype();
    const auto done = all.find("done\r\n");
    return done == std::string::npos ? all : all.substr(done + 6);
}

std::vector<std::uint64_t> lbas(const std::vector<Transfer>& transfers) {
    std::vector<std::uint64_t> list;
    for (const Transfer& t : transfers) list.push_back(t.lba);
    return list;
}

TEST(LoaderBody, LoadsEveryListedSectorAndBootsSectorZero) {
    LoaderBench lb;
    // two runs, the second one before the first on the disk
    lb.place_image(2880, {{50000, 1000}, {9000, 1880}});
    const RunResult run = lb.boot();
    ASSERT_EQ(run.reason, Stop::Address) << run.detail << body_text(lb);
    EXPECT_EQ(body_text(lb), kMsg11 + kMsg12);

    const auto transfers = lb.body_transfers();
    ASSERT_EQ(transfers.size(), 2880u);
    for (std::uint32_t i = 0; i < 2880; ++i) {
        const std::uint64_t want = i < 1000 ? 50000 + i : 9000 + (i - 1000);
        ASSERT_EQ(transfers[i].lba, want) << "entry " << i;
        ASSERT_EQ(transfers[i].count, 1u);
        ASSERT_EQ(transfers[i].buffer, 0x7e00u);
    }
    for (std::uint32_t i : {0u, 1u, 999u, 1000u, 2879u}) EXPECT_EQ(lb.store(i, 1), LoaderBench::image_sector(i)) << i;

    // The boot sector came from image sector 0; DL = 00h at the jump.
    EXPECT_EQ(lb.machine().read(0x7c00, 512), LoaderBench::image_sector(0));
    EXPECT_EQ(run.regs.dl(), 0x00);
    EXPECT_EQ(run.regs.cs, 0x0000);
    // The boot drive byte holds the drive the start sector handed over.
    EXPECT_EQ(lb.machine().read8(layout::LOADER_LOAD_ADDRESS + layout::LOADER_BOOT_DRIVE), 0x80);
}

TEST(LoaderBody, ZeroFirstEntryLoadsNothing) {
    LoaderBench lb;
    lb.set_table({});
    const RunResult run = lb.boot();
    ASSERT_EQ(run.reason, Stop::Address) << run.detail;
    EXPECT_EQ(body_text(lb), kMsg11 + kMsg12);
    EXPECT_TRUE(lb.body_transfers().empty());
}

TEST(LoaderBody, EntriesPastTheImageAreReadAndDropped) {
    LoaderBench lb;
    lb.place_image(2880, {{9000, 2880}, {20000, 2880}});  // 5,760 entries, 1.44 MB geometry
    const RunResult run = lb.boot();
    ASSERT_EQ(run.reason, Stop::Address) << run.detail;
    EXPECT_EQ(lb.body_transfers().size(), 5760u);
    EXPECT_EQ(lb.store(2879, 1), LoaderBench::image_sector(2879));
    EXPECT_EQ(lb.store(2880, 2880), Bytes(2880 * 512, 0));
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
    const auto transfers = lb.body_transfers();
    ASSERT_EQ(transfers.size(), 2880u);
    for (const Transfer& t : transfers) ASSERT_EQ(t.function, c.read) << c.name;
    EXPECT_EQ(lb.store(1234, 1), LoaderBench::image_sector(1234));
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
    EXPECT_EQ(body_text(lb), kMsg11 + "\n\rErr 13: Attempt to read past cyl 1024\n\r");
    ASSERT_EQ(lb.body_transfers().size(), 1u);
    EXPECT_EQ(lb.store(0, 1), LoaderBench::image_sector(0));
}

struct RetryCase {
    std::uint8_t function;  // read function the disk is read with
    int failures;
    bool loads;
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << "AH=" << std::hex << int{c.function} << " x" << c.failures; }

class ReadRetries : public testing::TestWithParam<RetryCase> {};

TEST_P(ReadRetries, FiveAttemptsWithAResetAfterEachFailure) {
    const RetryCase& c = GetParam();
    VirtualDisk disk = VirtualDisk::hard_disk({1024, 255, 63}, c.function == 0x42);
    disk.total_sectors = 20'000'000;
    LoaderBench lb(disk);
    lb.place_image(2880, {{9000, 2880}});
    lb.bios().inject({.function = c.function, .drive = 0x80, .lba = 9005, .times = c.failures});
    const RunResult run = lb.boot();

    // INT 13h functions from the first failed read on
    std::vector<std::uint8_t> around;
    for (const auto& call : lb.machine().calls_to(0x13)) {
        if (around.empty() && !(call.in.ah() == c.function && call.out.carry())) continue;
        around.push_back(call.in.ah());
    }
    if (c.loads) {
        ASSERT_EQ(run.reason, Stop::Address) << run.detail << body_text(lb);
        EXPECT_EQ(lb.store(5, 1), LoaderBench::image_sector(5));
        std::vector<std::uint8_t> want;
        for (int i = 0; i < c.failures; ++i) want.insert(want.end(), {c.function, 0x00});
        want.push_back(c.function);  // the attempt that reads
        around.resize(want.size());
        EXPECT_EQ(around, want);
    } else {
        EXPECT_EQ(run.reason, Stop::Halt) << run.detail;
        EXPECT_EQ(body_text(lb), kMsg11 + "\n\rErr 10: Error reading sector\n\r");
        const std::vector<std::uint8_t> want = {c.function, 0, c.function, 0, c.function, 0, c.function, 0,
                                                c.function, 0};
        around.resize(want.size());
        EXPECT_EQ(around, want);
    }
}

INSTANTIATE_TEST_SUITE_P(Reads, ReadRetries,
                         testing::Values(RetryCase{0x02, 4, true}, RetryCase{0x02, 5, false},
                                         RetryCase{0x42, 4, true}, RetryCase{0x42, 5, false}));

TEST(LoaderBody, FailedStoreMoveStopsBeforeTheBoot) {
    LoaderBench lb;
    lb.place_image(2880, {{9000, 2880}});
    lb.bios().inject({.vector = 0x15, .function = 0x87, .times = 1, .status = 0x03});
    const RunResult run = lb.boot();
    EXPECT_EQ(run.reason, Stop::Halt) << run.detail;
    EXPECT_EQ(body_text(lb), kMsg11 + "\n\rErr 18: Error storing floppy image\n\r");
    EXPECT_EQ(lb.body_transfers().size(), 1u);
}

}  // namespace
}  // namespace boot_tests
