// configure_stage2 on the loader's bytes as the build assembled them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "configure_steps.h"
#include "layout.h"
#include "work_dir.h"

using namespace testing_support;

namespace {

// Feeds sector runs to configure_stage2 and reads back the list it writes into the loader's first
// sector. The eight-byte entries start at the top slot and grow downwards, closed by an all-zero
// one. The list leaves out the loader's first sector, trims slack beyond the file's size, and
// gives each entry the segment where the one before it ends. A list that does not fit must change
// nothing.
struct Entry {
    std::uint32_t start;
    std::uint16_t count;
    std::uint16_t segment;
    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "(" << e.start << ", " << e.count << ", 0x" << std::hex << e.segment << std::dec << ")";
}

Entry entry_at(const Bytes& file, std::size_t slot) {
    return {le(file, slot, 4), static_cast<std::uint16_t>(le(file, slot + 4, 2)),
            static_cast<std::uint16_t>(le(file, slot + 6, 2))};
}

// Slot 0 is at 0x1f8, slot 1 at 0x1f0 and slot 22 at 0x148.
std::size_t slot(int k) { return layout::BLOCKLIST_FIRST_SLOT - 8 * k; }

// The loader's sectors, and the 8-sector clusters that hold them.
constexpr std::uint32_t kSectors = layout::LOADER_SIZE / layout::SECTOR_SIZE;
// Rounds up, so a part-filled last cluster counts whole: 30 sectors would give 37 / 8 = 4.
constexpr std::uint32_t kClusters = (kSectors + 7) / 8;
std::string text(std::uint32_t n) { return std::to_string(n); }

// Every byte outside [from, to) equals the shipped file.
void expect_untouched_outside(const Bytes& shipped, const Bytes& now, std::size_t from, std::size_t to) {
    // Comes first because the loop indexes both files by the shipped size.
    ASSERT_EQ(shipped.size(), now.size());
    for (std::size_t i = 0; i < shipped.size(); ++i)
        if (i < from || i >= to) ASSERT_EQ(now[i], shipped[i]) << "byte 0x" << std::hex << i;
}

struct ListCase {
    const char* name;
    std::vector<SectorRun> runs;
    std::string text;  // as the step prints it
    std::vector<Entry> entries;
};

class ConfigureStage2 : public testing::TestWithParam<ListCase> {};

}  // namespace

TEST_P(ConfigureStage2, WritesTheRunsAfterTheFirstSector) {
    const Bytes shipped = read_bytes(built_loader());
    Bytes loader = shipped;
    Report report;

    EXPECT_TRUE(configure_stage2(loader, GetParam().runs, report));
    EXPECT_EQ(report.text(Stream::out), "stage2(" + GetParam().text + ")\n");
    const auto& want = GetParam().entries;
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(entry_at(loader, slot(k)), want[k]) << "slot " << k;
    EXPECT_EQ(entry_at(loader, slot(want.size())), (Entry{0, 0, 0})) << "zero entry";
    // The range starts at the zero entry, checked just above, and runs to the end of the sector,
    // where slot 0 ends.
    expect_untouched_outside(shipped, loader, slot(want.size()), layout::SECTOR_SIZE);
}

// A sector takes 0x20 segments, and loading goes on from 0x0820. In two_runs the first run loses
// one sector, leaving 29; 29 * 0x20 = 0x3a0, so the second run starts at 0x0bc0. A first run of
// one sector vanishes, and the next run takes 0x0820.
INSTANTIATE_TEST_SUITE_P(
    Lists, ConfigureStage2,
    testing::Values(
        // The loader in one 8-sector-cluster piece at 1057: the slack trimmed.
        ListCase{"one_run", {{1057, kClusters * 8}}, "1057+" + text(kClusters * 8), {{1058, kSectors - 1, 0x0820}}},
        ListCase{"exactly_the_file", {{1057, kSectors}}, "1057+" + text(kSectors), {{1058, kSectors - 1, 0x0820}}},
        ListCase{"two_runs", {{5000, 30}, {9000, kSectors - 30}}, "5000+30,9000+" + text(kSectors - 30),
                 {{5001, 29, 0x0820}, {9000, kSectors - 30, 0x0bc0}}},
        ListCase{"single_sector_first_run", {{700, 1}, {2000, kSectors - 1}}, "700+1,2000+" + text(kSectors - 1),
                 {{2000, kSectors - 1, 0x0820}}},
        // Past 2^31 (a disk over 1 TiB): unsigned all the way.
        ListCase{"past_two_to_the_31", {{3000000000u, kSectors}}, "3000000000+" + text(kSectors),
                 {{3000000001u, kSectors - 1, 0x0820}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigureStage2Room, TwentyThreeRunsFillDownTo0x148) {
    Bytes loader = read_bytes(built_loader());
    std::vector<SectorRun> runs{{100, 2}};
    for (std::uint32_t k = 1; k < 23; ++k) runs.push_back({1000 * k, 2});
    Report report;
    EXPECT_TRUE(configure_stage2(loader, runs, report));

    EXPECT_EQ(entry_at(loader, 0x1f8), (Entry{101, 1, 0x0820}));
    EXPECT_EQ(entry_at(loader, 0x1f0), (Entry{1000, 2, 0x0840}));
    // Each two-sector run adds 64 to the segment, so the last gets 0x0840 + 21 * 64 = 0x0d80.
    EXPECT_EQ(entry_at(loader, 0x148), (Entry{22000, 2, 0x0840 + 21 * 64}));
    EXPECT_EQ(entry_at(loader, 0x140), (Entry{0, 0, 0}));
}

// A cut list could not load the loader at boot: the step fails and the
// loader keeps every byte.
TEST(ConfigureStage2Room, ATwentyFourthRunFailsAndChangesNothing) {
    const Bytes shipped = read_bytes(built_loader());
    Bytes loader = shipped;
    std::vector<SectorRun> runs{{100, 2}};
    // The 24th run would need 0x140, where the 23-run list has its closing zero entry.
    for (std::uint32_t k = 1; k < 24; ++k) runs.push_back({1000 * k, 2});
    Report report;

    EXPECT_FALSE(configure_stage2(loader, runs, report));
    const std::string out = report.text(Stream::out);
    // Skips the first line, so the comparison covers just the error message.
    EXPECT_EQ(out.substr(out.find('\n') + 1), "IMAGE TOO LARGE! p=0x0\n");
    EXPECT_EQ(loader, shipped);
}
