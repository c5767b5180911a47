// The image steps on the loader's bytes as the build assembled them: the
// image sector table, the geometry block, the automatic-removal flag.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "configure_steps.h"
#include "layout.h"
#include "work_dir.h"

using namespace testing_support;

namespace {

std::uint32_t table_slot(const Bytes& loader, std::size_t i) { return le(loader, layout::IMAGE_TABLE + 4 * i, 4); }

struct TableCase {
    const char* name;
    std::vector<SectorRun> runs;
    std::string text;  // as the step prints it
    // Runs (start, count) the table must list in order, then its zero slot.
    std::vector<std::pair<std::uint32_t, unsigned>> expected_runs;
};

class ConfigureDiskImage : public testing::TestWithParam<TableCase> {};

}  // namespace

TEST_P(ConfigureDiskImage, ListsOneSlotPerImageSector) {
    const Bytes shipped = read_bytes(built_loader());
    Bytes loader = shipped;
    Report report;

    EXPECT_EQ(configure_disk_image(loader, GetParam().runs, report), 0);
    EXPECT_EQ(report.text(Stream::out), "disk image(" + GetParam().text + ")\n");
    std::size_t i = 0;
    for (auto [start, count] : GetParam().expected_runs)
        for (unsigned k = 0; k < count; ++k, ++i) ASSERT_EQ(table_slot(loader, i), start + k) << "slot " << i;
    EXPECT_EQ(table_slot(loader, i), 0u) << "end of table at slot " << i;
    // Everything after the zero slot keeps what the file carried.
    const std::size_t end = layout::IMAGE_TABLE + 4 * (i + 1);
    EXPECT_TRUE(std::equal(loader.begin() + end, loader.end(), shipped.begin() + end));
    EXPECT_TRUE(std::equal(loader.begin(), loader.begin() + layout::IMAGE_TABLE, shipped.begin()));
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ConfigureDiskImage,
    testing::Values(
        TableCase{"one_run_1440k", {{604705, 2880}}, "604705+2880", {{604705, 2880}}},
        TableCase{"two_runs_2880k", {{3000, 2000}, {90000, 3760}}, "3000+2000,90000+3760", {{3000, 2000}, {90000, 3760}}},
        // Whole clusters past the end of a 2.88 MB file: exactly 5,760 entries.
        TableCase{"cluster_past_the_cap", {{1000, 5768}}, "1000+5768", {{1000, 5760}}},
        TableCase{"runs_past_the_cap", {{1000, 3000}, {9000, 3000}, {20000, 8}}, "1000+3000,9000+3000,20000+8",
                  {{1000, 3000}, {9000, 2760}}},
        // Past 2^31 sectors, on a disk over 1 TiB.
        TableCase{"past_two_to_the_31", {{4294964000u, 2880}}, "4294964000+2880", {{4294964000u, 2880}}},
        TableCase{"no_runs", {}, "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct GeometryCase {
    const char* name;
    std::uint64_t size;
    const char* size_line;
    std::vector<unsigned char> block;
};

class PatchDiskGeometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(PatchDiskGeometry, WritesTheBlockForTheImageSize) {
    const Bytes shipped = read_bytes(built_loader());
    Bytes loader = shipped;
    Report report;

    EXPECT_EQ(patch_disk_geometry(GetParam().size, loader, report), 0);
    EXPECT_EQ(report.text(Stream::out), GetParam().size_line);
    Bytes expected = shipped;
    std::copy(GetParam().block.begin(), GetParam().block.end(), expected.begin() + layout::GEOMETRY_BLOCK);
    EXPECT_EQ(loader, expected);
    Report check;
    EXPECT_EQ(check_image_size(GetParam().size, check), 0);
    EXPECT_EQ(check.lines().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PatchDiskGeometry,
    testing::Values(GeometryCase{"image_1440k", layout::IMAGE_SIZE_1440K, "disk image size 1440k\n",
                                 {0x00, 0x40, 0x0b, 0x12, 0x50, 0x00, 0x02}},
                    GeometryCase{"image_2880k", layout::IMAGE_SIZE_2880K, "disk image size 2880k\n",
                                 {0x01, 0x80, 0x16, 0x24, 0x50, 0x00, 0x02}}),
    [](const auto& info) { return std::string(info.param.name); });

struct OddSize {
    const char* name;
    std::uint64_t size;
    const char* lines;
};

class ImageSizeRefused : public testing::TestWithParam<OddSize> {};

TEST_P(ImageSizeRefused, SaysWhyAndLeavesTheLoader) {
    const Bytes shipped = read_bytes(built_loader());
    Bytes loader = shipped;
    Report check, patch;
    EXPECT_EQ(check_image_size(GetParam().size, check), -1);
    EXPECT_EQ(check.text(Stream::out), GetParam().lines);
    EXPECT_EQ(patch_disk_geometry(GetParam().size, loader, patch), -1);
    EXPECT_EQ(patch.text(Stream::out), GetParam().lines);
    EXPECT_EQ(loader, shipped);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ImageSizeRefused,
    testing::Values(OddSize{"empty", 0, "disk image size 0k\nerror not support this type disk image \n"},
                    OddSize{"720k", 737280, "disk image size 720k\nerror not support this type disk image \n"},
                    OddSize{"one_byte_over_1440k", 1474561, "disk image size 1440k\nerror not support this type disk image \n"},
                    OddSize{"one_byte_over_2880k", 2949121, "image file exceed 2880k\n"},
                    OddSize{"3000000", 3000000, "image file exceed 2880k\n"}),
    [](const auto& info) { return std::string(info.param.name); });

class ClearAutoRemovalFlag : public testing::TestWithParam<int> {};

TEST_P(ClearAutoRemovalFlag, FlagIsZeroWhateverItWas) {
    Bytes loader = read_bytes(built_loader());
    loader[layout::AUTO_REMOVAL_FLAG] = static_cast<unsigned char>(GetParam());
    Bytes expected = loader;
    expected[layout::AUTO_REMOVAL_FLAG] = 0;

    EXPECT_EQ(clear_auto_removal_flag(loader), 0);
    EXPECT_EQ(loader, expected);
}

INSTANTIATE_TEST_SUITE_P(Values, ClearAutoRemovalFlag, testing::Values(0, 1, 0xff));

TEST(PatchFile, NeverLengthensAFile) {
    Bytes file(0x5fd3, 0xee);
    const unsigned char zero = 0;
    EXPECT_EQ(patch_file(file, layout::AUTO_REMOVAL_FLAG, 1, &zero), -1);
    EXPECT_EQ(file, Bytes(0x5fd3, 0xee));
    const unsigned char two[2] = {1, 2};
    EXPECT_EQ(patch_file(file, 0x5fd2, 2, two), -1);
    EXPECT_EQ(file, Bytes(0x5fd3, 0xee));

    // The last byte of the file can be patched.
    EXPECT_EQ(patch_file(file, 0x5fd2, 1, &zero), 0);
    EXPECT_EQ(file.size(), 0x5fd3u);
    EXPECT_EQ(file.back(), 0);
}

struct LoaderDefect {
    const char* name;
    std::function<void(Bytes&)> spoil;
    const char* line;
};

class CheckLoader : public testing::TestWithParam<LoaderDefect> {};

TEST_P(CheckLoader, RefusesAFileThatIsNotTheLoader) {
    Bytes loader = read_bytes(built_loader());
    Report ok;
    ASSERT_EQ(check_loader(loader, "x.dsk", ok), 0);
    GetParam().spoil(loader);
    Report report;
    EXPECT_EQ(check_loader(loader, "x.dsk", report), -1);
    EXPECT_EQ(report.text(Stream::out), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Defects, CheckLoader,
    testing::Values(
        LoaderDefect{"cut_short", [](Bytes& b) { b.resize(20000); },
                     "the loader x.dsk is 20000 bytes, not the 28160 bytes of this loader\n"},
        LoaderDefect{"one_byte_more", [](Bytes& b) { b.push_back(0); },
                     "the loader x.dsk is 28161 bytes, not the 28160 bytes of this loader\n"},
        LoaderDefect{"image_header", [](Bytes& b) { b[layout::IMAGE_HEADER] = 'X'; },
                     "the loader x.dsk does not carry its signature \"INITPQVF\" at 0x200\n"},
        LoaderDefect{"resident_part", [](Bytes& b) { b[layout::RESIDENT_PART + 7] = 0; },
                     "the loader x.dsk does not carry its signature \"DRVRPQVF\" at 0x5fba\n"},
        LoaderDefect{"saved_mbr", [](Bytes& b) { b[layout::BACKUP_MBR_SIGNATURE_AT] = 0; },
                     "the loader x.dsk does not carry its signature \"BACKUPMBR\" at 0x5fca\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The CRC the loader compares with what it loads: the published CRC-32 check
// values, and the block in the loader holding the flag and the CRC.
TEST(ImageCheck, Crc32IsTheIeeeOne) {
    const struct {
        std::string bytes;
        std::uint32_t crc;
    } known[] = {{"", 0x00000000u}, {"123456789", 0xcbf43926u}, {"The quick brown fox jumps over the lazy dog", 0x414fa339u}};
    for (const auto& k : known)
        EXPECT_EQ(crc32_of(reinterpret_cast<const unsigned char*>(k.bytes.data()), k.bytes.size()), k.crc) << k.bytes;
}

TEST(ImageCheck, StoresTheFlagAndTheCrcAndNothingElse) {
    const Bytes shipped = read_bytes(built_loader());
    EXPECT_EQ(shipped.at(layout::IMAGE_CHECK_FLAG), 0) << "the loader ships without a check";
    Bytes loader = shipped;
    Bytes image(layout::IMAGE_SIZE_1440K);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 31 + (i >> 9));
    const std::uint32_t crc = crc32_of(image.data(), image.size());
    Report report;
    ASSERT_EQ(store_image_check(loader, image, report), 0);
    char line[64];
    std::snprintf(line, sizeof line, "image check: CRC-32 %08X stored\n", static_cast<unsigned>(crc));
    EXPECT_EQ(report.text(Stream::out), line);
    EXPECT_EQ(loader.at(layout::IMAGE_CHECK_FLAG), layout::IMAGE_CHECK_ON);
    EXPECT_EQ(le(loader, layout::IMAGE_CHECK_CRC, 4), crc);
    for (std::size_t at = 0; at < loader.size(); ++at)
        if (at < layout::IMAGE_CHECK || at >= layout::IMAGE_CHECK + layout::IMAGE_CHECK_SIZE)
            ASSERT_EQ(loader[at], shipped[at]) << "byte " << at;

    Bytes short_loader(layout::IMAGE_CHECK + 2);
    EXPECT_EQ(store_image_check(short_loader, image, report), -1);
    EXPECT_EQ(short_loader, Bytes(layout::IMAGE_CHECK + 2));
}
