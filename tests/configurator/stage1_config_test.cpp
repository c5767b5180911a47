// configure_stage1 on the boot record's bytes as the build assembled them.
#include <gtest/gtest.h>

#include "configure_steps.h"
#include "layout.h"
#include "work_dir.h"

using namespace testing_support;

// Patches a copy of the assembled boot record in memory, then compares the return value, the
// printed report and the bytes with what is expected. The sector number lands in a four-byte
// little-endian field, and the bytes around it must stay as they were. Records spoiled by
// overwriting or shortening must be refused by configure_stage1 and check_stage1 alike, with the
// bytes left alone.
TEST(ConfigureStage1, PatchesTheLoaderSectorAndReportsTheBlock) {
    const Bytes shipped = read_bytes(built_stage1());
    Bytes record = shipped;
    Report report;

    EXPECT_TRUE(configure_stage1(record, 1057, report));
    EXPECT_EQ(report.text(Stream::out),
              "stage1(1057)\n"
              " version=0.1\n"
              " boot_drive=ff\n"
              " force_lba=1\n"
              " stage2_address=0x8000\n"
              " stage2_sector=1057\n"
              " stage2_segment=0x800\n");
    EXPECT_EQ(report.text(Stream::err), "");
    EXPECT_EQ(le(record, layout::STAGE1_STAGE2_SECTOR, 4), 1057u);
    // A write wider than four bytes, or at a wrong offset, shows up here with the position of the
    // stray byte.
    for (std::size_t i = 0; i < shipped.size(); ++i)
        if (i < layout::STAGE1_STAGE2_SECTOR || i >= layout::STAGE1_STAGE2_SECTOR + 4)
            EXPECT_EQ(record[i], shipped[i]) << "byte " << i;
}

TEST(ConfigureStage1, PatchingTwiceKeepsOnlyTheSecondSector) {
    const Bytes shipped = read_bytes(built_stage1());
    Bytes record = shipped;
    Report report;
    configure_stage1(record, 1057, report);
    configure_stage1(record, 604705, report);

    Bytes expected = shipped;
    // 604705 is 0x093a21, so the field must read 21 3a 09 00, low byte first; the 04 that 1057 (21
    // 04 00 00) put in the second byte must be gone.
    expected[layout::STAGE1_STAGE2_SECTOR + 0] = 604705 & 0xff;
    expected[layout::STAGE1_STAGE2_SECTOR + 1] = (604705 >> 8) & 0xff;
    expected[layout::STAGE1_STAGE2_SECTOR + 2] = (604705 >> 16) & 0xff;
    expected[layout::STAGE1_STAGE2_SECTOR + 3] = 0;
    EXPECT_EQ(record, expected);
}

// A disk over 1 TiB: sectors at and past 2^31 are written and printed
// unsigned.
TEST(ConfigureStage1, SectorsPastTwoToThe31ArePrintedUnsigned) {
    Bytes record = read_bytes(built_stage1());
    Report report;
    EXPECT_TRUE(configure_stage1(record, 0xfffffff0u, report));
    EXPECT_EQ(le(record, layout::STAGE1_STAGE2_SECTOR, 4), 0xfffffff0u);
    const std::string out = report.text(Stream::out);
    // With position 0, rfind can match only at the start, so this is a prefix test; a signed print
    // would give -16.
    EXPECT_EQ(out.rfind("stage1(4294967280)\n", 0), 0u) << out;
    EXPECT_NE(out.find(" stage2_sector=4294967280\n"), std::string::npos) << out;
}

TEST(ConfigureStage1, SectorZeroLeavesTheRecordAsItWas) {
    const Bytes shipped = read_bytes(built_stage1());
    Bytes record = shipped;
    Report report;
    EXPECT_TRUE(configure_stage1(record, 0, report));
    // Sector 0 means no patch, so the report shows the 1057 assembled into the record.
    EXPECT_NE(report.text(Stream::out).find(" stage2_sector=1057\n"), std::string::npos);
    EXPECT_EQ(record, shipped);
}

struct BadRecord {
    const char* name;
    // The offset to overwrite, or the record's new length when bytes is empty.
    std::size_t at;
    std::vector<unsigned char> bytes;
};

class ConfigureStage1BadRecord : public testing::TestWithParam<BadRecord> {};

TEST_P(ConfigureStage1BadRecord, FailsAndLeavesTheBytesUnchanged) {
    Bytes record = read_bytes(built_stage1());
    if (GetParam().bytes.empty()) record.resize(GetParam().at);
    for (std::size_t i = 0; i < GetParam().bytes.size(); ++i) record[GetParam().at + i] = GetParam().bytes[i];
    const Bytes before = record;
    Report report;

    EXPECT_FALSE(configure_stage1(record, 1057, report));
    // The heading is printed before the signature check, so it appears on failure too.
    EXPECT_EQ(report.text(Stream::out), "stage1(1057)\nbad stage1 signature\n");
    EXPECT_EQ(record, before);

    Report check;
    EXPECT_FALSE(check_stage1(record, check));
    EXPECT_EQ(check.text(Stream::out), "bad stage1 signature\n");
}

INSTANTIATE_TEST_SUITE_P(
    Signatures, ConfigureStage1BadRecord,
    testing::Values(BadRecord{"version_3_2", layout::STAGE1_VERSION, {3, 2}},
                    BadRecord{"version_1_0", layout::STAGE1_VERSION, {1, 0}},
                    BadRecord{"no_55aa", layout::STAGE1_SIGNATURE, {0, 0}},
                    BadRecord{"aa55_swapped", layout::STAGE1_SIGNATURE, {0xaa, 0x55}},
                    BadRecord{"short_file", 300, {}},
                    BadRecord{"empty_file", 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });
