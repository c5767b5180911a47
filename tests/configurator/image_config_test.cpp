#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "capture.h"
#include "configure_steps.h"
#include "layout.h"
#include "read_only.h"
#include "work_dir.h"

using namespace testing_support;

namespace {

std::uint32_t table_slot(const Bytes& loader, std::size_t i) { return le(loader, layout::IMAGE_TABLE + 4 * i, 4); }

struct TableCase {
    const char* name;
    std::string text;
    // Runs (start, count) the table must list in order, then its zero slot.
    std::vector<std::pair<std::uint32_t, unsigned>> expected_runs;
};

class ConfigureDiskImage : public testing::TestWithParam<TableCase> {};

}  // namespace

TEST_P(ConfigureDiskImage, ListsOneSlotPerImageSector) {
    WorkDir dir;
    const Bytes shipped = read_bytes(dir.loader());
    const std::string image = dir.make_image("a.img", layout::IMAGE_SIZE_1440K);
    Captured run = capture([&] {
        return configure_disk_image(dir.loader().c_str(), image.c_str(), GetParam().text.c_str());
    });

    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.out, "disk image(" + GetParam().text + ")\n");
    const Bytes now = read_bytes(dir.loader());
    std::size_t i = 0;
    for (auto [start, count] : GetParam().expected_runs)
        for (unsigned k = 0; k < count; ++k, ++i) ASSERT_EQ(table_slot(now, i), start + k) << "slot " << i;
    EXPECT_EQ(table_slot(now, i), 0u) << "end of table at slot " << i;
    // Everything after the zero slot keeps what the file carried.
    const std::size_t end = layout::IMAGE_TABLE + 4 * (i + 1);
    EXPECT_TRUE(std::equal(now.begin() + end, now.end(), shipped.begin() + end));
    EXPECT_TRUE(std::equal(now.begin(), now.begin() + layout::IMAGE_TABLE, shipped.begin()));
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ConfigureDiskImage,
    testing::Values(
        TableCase{"one_run_1440k", "604705+2880", {{604705, 2880}}},
        TableCase{"device_prefix", "(hd0,4)604705+2880", {{604705, 2880}}},
        TableCase{"two_runs_2880k", "3000+2000,90000+3760", {{3000, 2000}, {90000, 3760}}},
        // Whole clusters past the end of a 2.88 MB file: exactly 5,760 entries.
        TableCase{"cluster_past_the_cap", "1000+5768", {{1000, 5760}}},
        TableCase{"runs_past_the_cap", "1000+3000,9000+3000,20000+8", {{1000, 3000}, {9000, 2760}}},
        TableCase{"empty_text", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigureDiskImageErrors, ImageLargerThan2880kIsRefused) {
    WorkDir dir;
    const Bytes shipped = read_bytes(dir.loader());
    const std::string image = dir.make_image("big.img", layout::IMAGE_SIZE_2880K + 1);
    Captured run = capture([&] { return configure_disk_image(dir.loader().c_str(), image.c_str(), "1000+5761"); });
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.err.rfind("image file exceed 2880k\n: ", 0), 0u) << run.err;
    EXPECT_EQ(read_bytes(dir.loader()), shipped);
}

TEST(ConfigureDiskImageErrors, MissingLoaderReportsOpenFailed) {
    WorkDir dir;
    const std::string image = dir.make_image("a.img", layout::IMAGE_SIZE_1440K);
    const std::string missing = (dir.path() / "absent.dsk").string();
    Captured run = capture([&] { return configure_disk_image(missing.c_str(), image.c_str(), "1+2880"); });
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.err.rfind("open failed\n: ", 0), 0u) << run.err;
}

struct GeometryCase {
    const char* name;
    std::size_t size;
    const char* size_line;
    std::vector<unsigned char> block;
};

class PatchDiskGeometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(PatchDiskGeometry, WritesTheBlockForTheImageSize) {
    WorkDir dir;
    const Bytes shipped = read_bytes(dir.loader());
    const std::string image = dir.make_image("a.img", GetParam().size);
    Captured run = capture([&] { return patch_disk_geometry(image.c_str(), dir.loader().c_str()); });

    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.out, GetParam().size_line);
    Bytes expected = shipped;
    std::copy(GetParam().block.begin(), GetParam().block.end(), expected.begin() + layout::GEOMETRY_BLOCK);
    EXPECT_EQ(read_bytes(dir.loader()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PatchDiskGeometry,
    testing::Values(GeometryCase{"image_1440k", layout::IMAGE_SIZE_1440K, "disk image size 1440k\n",
                                 {0x00, 0x40, 0x0b, 0x12, 0x50, 0x00, 0x02}},
                    GeometryCase{"image_2880k", layout::IMAGE_SIZE_2880K, "disk image size 2880k\n",
                                 {0x01, 0x80, 0x16, 0x24, 0x50, 0x00, 0x02}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PatchDiskGeometryErrors, OddSizedImageFailsAfterItsTableWasWritten) {
    WorkDir dir;
    const std::string image = dir.make_image("odd.img", layout::IMAGE_SIZE_1440K + 1);
    Captured table = capture([&] { return configure_disk_image(dir.loader().c_str(), image.c_str(), "604705+2881"); });
    ASSERT_EQ(table.result, 0);
    const Bytes with_table = read_bytes(dir.loader());
    EXPECT_EQ(table_slot(with_table, 2880), 604705u + 2880);
    EXPECT_EQ(table_slot(with_table, 2881), 0u);

    Captured geometry = capture([&] { return patch_disk_geometry(image.c_str(), dir.loader().c_str()); });
    EXPECT_EQ(geometry.result, -1);
    EXPECT_EQ(geometry.out, "disk image size 1440k\nerror not support this type disk image \n");
    EXPECT_EQ(read_bytes(dir.loader()), with_table);
}

TEST(PatchDiskGeometryErrors, ReadOnlyImageCannotBeOpened) {
    WorkDir dir;
    const Bytes shipped = read_bytes(dir.loader());
    const std::string image = dir.make_image("ro.img", layout::IMAGE_SIZE_1440K);
    const ReadOnlyFile read_only(image);
    Captured run = read_only.run([&] { return patch_disk_geometry(image.c_str(), dir.loader().c_str()); });
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.err.rfind("open failed\n: ", 0), 0u) << run.err;
    EXPECT_EQ(read_bytes(dir.loader()), shipped);
}

class ClearAutoRemovalFlag : public testing::TestWithParam<int> {};

TEST_P(ClearAutoRemovalFlag, FlagIsZeroWhateverItWas) {
    WorkDir dir;
    Bytes loader = read_bytes(dir.loader());
    loader[layout::AUTO_REMOVAL_FLAG] = static_cast<unsigned char>(GetParam());
    write_bytes(dir.loader(), loader);

    EXPECT_EQ(clear_auto_removal_flag(dir.loader().c_str()), 0);
    loader[layout::AUTO_REMOVAL_FLAG] = 0;
    EXPECT_EQ(read_bytes(dir.loader()), loader);
}

INSTANTIATE_TEST_SUITE_P(Values, ClearAutoRemovalFlag, testing::Values(0, 1, 0xff));

TEST(PatchFile, NeverLengthensAFile) {
    WorkDir dir;
    const std::string path = (dir.path() / "short.dsk").string();
    write_bytes(path, Bytes(0x5fd3, 0xee));
    const unsigned char zero = 0;
    Captured run = capture([&] { return patch_file(path.c_str(), layout::AUTO_REMOVAL_FLAG, 1, &zero); });
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.err.rfind("patch failed\n: ", 0), 0u) << run.err;
    EXPECT_EQ(read_bytes(path), Bytes(0x5fd3, 0xee));

    // The last byte of the file can be patched.
    EXPECT_EQ(patch_file(path.c_str(), 0x5fd2, 1, &zero), 0);
    EXPECT_EQ(read_bytes(path).size(), 0x5fd3u);
    EXPECT_EQ(read_bytes(path).back(), 0);
}
