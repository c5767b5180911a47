#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture.h"
#include "configure_steps.h"
#include "layout.h"
#include "work_dir.h"

using namespace testing_support;

namespace {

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

std::size_t slot(int k) { return layout::BLOCKLIST_FIRST_SLOT - 8 * k; }

// Every byte outside [from, to) equals the shipped file.
void expect_untouched_outside(const Bytes& shipped, const Bytes& now, std::size_t from, std::size_t to) {
    ASSERT_EQ(shipped.size(), now.size());
    for (std::size_t i = 0; i < shipped.size(); ++i)
        if (i < from || i >= to) ASSERT_EQ(now[i], shipped[i]) << "byte 0x" << std::hex << i;
}

struct ListCase {
    const char* name;
    std::string text;
    std::vector<Entry> entries;
};

class ConfigureStage2 : public testing::TestWithParam<ListCase> {};

}  // namespace

TEST_P(ConfigureStage2, WritesTheRunsAfterTheFirstSector) {
    WorkDir dir;
    const Bytes shipped = read_bytes(dir.loader());
    Captured run = capture([&] { return configure_stage2(dir.loader().c_str(), GetParam().text.c_str()); });

    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.out, "stage2(" + GetParam().text + ")\n");
    const Bytes now = read_bytes(dir.loader());
    const auto& want = GetParam().entries;
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(entry_at(now, slot(k)), want[k]) << "slot " << k;
    EXPECT_EQ(entry_at(now, slot(want.size())), (Entry{0, 0, 0})) << "zero entry";
    expect_untouched_outside(shipped, now, slot(want.size()), layout::SECTOR_SIZE);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ConfigureStage2,
    testing::Values(
        // 27,739 bytes in one 8-sector-cluster piece at 1057: one sector trimmed.
        ListCase{"one_run", "1057+56", {{1058, 54, 0x0820}}},
        ListCase{"device_prefix", "(hd0,0)1057+56", {{1058, 54, 0x0820}}},
        // 28,160 listed bytes exceed the file by less than a sector.
        ListCase{"two_runs", "5000+30,9000+25", {{5001, 29, 0x0820}, {9000, 25, 0x0bc0}}},
        ListCase{"single_sector_first_run", "700+1,2000+54", {{2000, 54, 0x0820}}},
        ListCase{"bad_item_ends_the_list", "5000+30,x+3,9000+25", {{5001, 29, 0x0820}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigureStage2Room, TwentyThreeRunsFillDownTo0x148) {
    WorkDir dir;
    std::string text = "100+2";
    for (int k = 1; k < 23; ++k) text += "," + std::to_string(1000 * k) + "+2";
    Captured run = capture([&] { return configure_stage2(dir.loader().c_str(), text.c_str()); });

    EXPECT_EQ(run.result, 0);
    const Bytes now = read_bytes(dir.loader());
    EXPECT_EQ(entry_at(now, 0x1f8), (Entry{101, 1, 0x0820}));
    EXPECT_EQ(entry_at(now, 0x1f0), (Entry{1000, 2, 0x0840}));
    EXPECT_EQ(entry_at(now, 0x148), (Entry{22000, 2, 0x0840 + 21 * 64}));
    EXPECT_EQ(entry_at(now, 0x140), (Entry{0, 0, 0}));
}

TEST(ConfigureStage2Room, ATwentyFourthRunFailsTheStep) {
    WorkDir dir;
    const Bytes shipped = read_bytes(dir.loader());
    std::string text = "100+2";
    for (int k = 1; k < 24; ++k) text += "," + std::to_string(1000 * k) + "+2";
    Captured run = capture([&] { return configure_stage2(dir.loader().c_str(), text.c_str()); });

    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.out, "stage2(" + text + ")\nIMAGE TOO LARGE! p=0x0\n");
    const Bytes now = read_bytes(dir.loader());
    EXPECT_EQ(entry_at(now, 0x148), (Entry{22000, 2, 0x0840 + 21 * 64}));
    EXPECT_EQ(entry_at(now, 0x140), (Entry{0, 0, 0}));
    expect_untouched_outside(shipped, now, 0x140, layout::SECTOR_SIZE);
}

TEST(ConfigureStage2Errors, MissingLoaderReportsOpenFailed) {
    WorkDir dir;
    const std::string missing = (dir.path() / "absent.dsk").string();
    Captured run = capture([&] { return configure_stage2(missing.c_str(), "1057+56"); });
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.out, "stage2(1057+56)\n");
    EXPECT_EQ(run.err.rfind("open failed\n: ", 0), 0u) << run.err;
}
