#include <gtest/gtest.h>

#include "capture.h"
#include "configure_steps.h"
#include "layout.h"
#include "work_dir.h"

using namespace testing_support;

TEST(ConfigureStage1, PatchesTheLoaderSectorAndReportsTheBlock) {
    WorkDir dir;
    const Bytes shipped = read_bytes(dir.stage1());

    Captured run = capture([&] { return configure_stage1(dir.stage1().c_str(), 1057); });

    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.out,
              "stage1(1057)\n"
              " version=0.1\n"
              " boot_drive=ff\n"
              " force_lba=1\n"
              " stage2_address=0x8000\n"
              " stage2_sector=1057\n"
              " stage2_segment=0x800\n");
    Bytes patched = read_bytes(dir.stage1());
    EXPECT_EQ(le(patched, layout::STAGE1_STAGE2_SECTOR, 4), 1057u);
    for (std::size_t i = 0; i < shipped.size(); ++i)
        if (i < layout::STAGE1_STAGE2_SECTOR || i >= layout::STAGE1_STAGE2_SECTOR + 4)
            EXPECT_EQ(patched[i], shipped[i]) << "byte " << i;
}

TEST(ConfigureStage1, PatchingTwiceKeepsOnlyTheSecondSector) {
    WorkDir dir;
    const Bytes shipped = read_bytes(dir.stage1());
    capture([&] { return configure_stage1(dir.stage1().c_str(), 1057); });
    capture([&] { return configure_stage1(dir.stage1().c_str(), 604705); });

    Bytes expected = shipped;
    expected[layout::STAGE1_STAGE2_SECTOR + 0] = 604705 & 0xff;
    expected[layout::STAGE1_STAGE2_SECTOR + 1] = (604705 >> 8) & 0xff;
    expected[layout::STAGE1_STAGE2_SECTOR + 2] = (604705 >> 16) & 0xff;
    expected[layout::STAGE1_STAGE2_SECTOR + 3] = 0;
    EXPECT_EQ(read_bytes(dir.stage1()), expected);
}

TEST(ConfigureStage1, SectorZeroLeavesTheFileAsItWas) {
    WorkDir dir;
    const Bytes shipped = read_bytes(dir.stage1());
    Captured run = capture([&] { return configure_stage1(dir.stage1().c_str(), 0); });
    EXPECT_EQ(run.result, 0);
    EXPECT_NE(run.out.find(" stage2_sector=1057\n"), std::string::npos);
    EXPECT_EQ(read_bytes(dir.stage1()), shipped);
}

struct BadRecord {
    const char* name;
    std::size_t at;
    std::vector<unsigned char> bytes;
};

class ConfigureStage1BadRecord : public testing::TestWithParam<BadRecord> {};

TEST_P(ConfigureStage1BadRecord, FailsAndLeavesTheFileUnchanged) {
    WorkDir dir;
    Bytes record = read_bytes(dir.stage1());
    if (GetParam().bytes.empty()) record.resize(GetParam().at);
    for (std::size_t i = 0; i < GetParam().bytes.size(); ++i) record[GetParam().at + i] = GetParam().bytes[i];
    write_bytes(dir.stage1(), record);

    Captured run = capture([&] { return configure_stage1(dir.stage1().c_str(), 1057); });

    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.out, "stage1(1057)\nbad stage1 signature\n");
    EXPECT_EQ(read_bytes(dir.stage1()), record);
}

INSTANTIATE_TEST_SUITE_P(
    Signatures, ConfigureStage1BadRecord,
    testing::Values(BadRecord{"version_3_2", layout::STAGE1_VERSION, {3, 2}},
                    BadRecord{"version_1_0", layout::STAGE1_VERSION, {1, 0}},
                    BadRecord{"no_55aa", layout::STAGE1_SIGNATURE, {0, 0}},
                    BadRecord{"aa55_swapped", layout::STAGE1_SIGNATURE, {0xaa, 0x55}},
                    BadRecord{"short_file", 300, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigureStage1, MissingFileReportsOpenFailed) {
    WorkDir dir;
    const std::string missing = (dir.path() / "absent.bin").string();
    Captured run = capture([&] { return configure_stage1(missing.c_str(), 1057); });
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.out, "stage1(1057)\n");
    EXPECT_EQ(run.err.rfind("open failed: ", 0), 0u) << run.err;
}
