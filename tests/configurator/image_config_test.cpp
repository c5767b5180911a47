// The image steps on the loader's bytes as the build assembled them: the
// image sector table, the geometry block, the automatic-removal flag.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <functional>
#include <string>

#include "configure_steps.h"
#include "layout.h"
#include "work_dir.h"

using namespace testing_support;

namespace {

// Slot i is the four bytes at IMAGE_TABLE + 4 * i read as one number, so slot 3 starts 12 bytes
// into the table. Nothing here checks the index against the table's length; callers stay inside
// it.
std::uint32_t table_slot(const Bytes& loader, std::size_t i) { return le(loader, layout::IMAGE_TABLE + 4 * i, 4); }

// One table to build. runs goes into the step, while expected_runs is what the table must hold
// afterwards; the two differ where the table is full before the runs are used up.
struct TableCase {
    const char* name;
    std::vector<SectorRun> runs;
    std::string text;  // as the step prints it
    // Runs (start, count) the table must list in order, then its zero slot.
    std::vector<std::pair<std::uint32_t, unsigned>> expected_runs;
};

class ConfigureDiskImage : public testing::TestWithParam<TableCase> {};

}  // namespace

// Starts from a fresh copy of the built loader and keeps the original beside it, so the test can
// check the new slots and also that the bytes around them did not move.
TEST_P(ConfigureDiskImage, ListsOneSlotPerImageSector) {
    const Bytes shipped = read_bytes(built_loader());
    Bytes loader = shipped;
    Report report;

    EXPECT_TRUE(configure_disk_image(loader, GetParam().runs, report));
    EXPECT_EQ(report.text(Stream::out), "disk image(" + GetParam().text + ")\n");
    // i is not reset between runs: the slots follow on without a gap. After the loops it is the
    // number of sectors listed, which is also the index of the zero slot.
    std::size_t i = 0;
    // For 3000+2000,90000+3760, slots 0 to 1999 must hold 3000 to 4999 and slots 2000 to 5759 must
    // hold 90000 to 93759. The ASSERT leaves the test at the first wrong slot, so a shifted table
    // does not print thousands of failures.
    for (auto [start, count] : GetParam().expected_runs)
        for (unsigned k = 0; k < count; ++k, ++i) ASSERT_EQ(table_slot(loader, i), start + k) << "slot " << i;
    // With no runs i is still 0, so the very first slot must be the end mark.
    EXPECT_EQ(table_slot(loader, i), 0u) << "end of table at slot " << i;
    // Everything after the zero slot keeps what the file carried.
    const std::size_t end = layout::IMAGE_TABLE + 4 * (i + 1);
    // The + 1 in end steps over the zero slot, which the step may write even though it lists no
    // sector.
    EXPECT_TRUE(std::equal(loader.begin() + end, loader.end(), shipped.begin() + end));
    EXPECT_TRUE(std::equal(loader.begin(), loader.begin() + layout::IMAGE_TABLE, shipped.begin()));
}

// Where the runs exceed 5,760 sectors, the printed text still gives them in full and only the
// table is cut. In runs_past_the_cap the first run takes 3000 slots, the second gets the remaining
// 2760 and the third gets none. The run from 4294964000 ends at sector 4294966879, which still
// fits an unsigned 32-bit slot but would be negative in a signed one.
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
    // Seven bytes, with the low byte first in the two-byte numbers. For 1440k, 0x40 0x0b is 0x0b40
    // = 2880 sectors, and 0x12, 0x50 0x00 and 0x02 give 18 * 80 * 2 = 2880 again. A new row must
    // agree with itself and with size / 512 in the same way.
    std::vector<unsigned char> block;
};

class PatchDiskGeometry : public testing::TestWithParam<GeometryCase> {};

// The expected file is the shipped one with just the block replaced, so comparing whole files
// checks the block and every other byte at once.
TEST_P(PatchDiskGeometry, WritesTheBlockForTheImageSize) {
    const Bytes shipped = read_bytes(built_loader());
    Bytes loader = shipped;
    Report report;

    EXPECT_TRUE(patch_disk_geometry(GetParam().size, loader, report));
    EXPECT_EQ(report.text(Stream::out), GetParam().size_line);
    Bytes expected = shipped;
    std::copy(GetParam().block.begin(), GetParam().block.end(), expected.begin() + layout::GEOMETRY_BLOCK);
    EXPECT_EQ(loader, expected);
    // The check alone must accept the same size without printing anything; the size line comes
    // from the patching step. A separate report keeps that step's line out of the count.
    Report check;
    EXPECT_TRUE(check_image_size(GetParam().size, check));
    EXPECT_EQ(check.lines().size(), 0u);
}

// Every floppy format with its geometry block as the loader reads it: size
// flag (the drive: 0 1.44 MB, 1 2.88 MB, 2 360 KB, 3 1.2 MB, 4 720 KB), total
// sectors, sectors per track, cylinders, heads.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PatchDiskGeometry,
    testing::Values(GeometryCase{"image_360k", 368640, "disk image size 360k\n",
                                 {0x02, 0xd0, 0x02, 0x09, 0x28, 0x00, 0x02}},
                    GeometryCase{"image_720k", 737280, "disk image size 720k\n",
                                 {0x04, 0xa0, 0x05, 0x09, 0x50, 0x00, 0x02}},
                    GeometryCase{"image_1200k", 1228800, "disk image size 1200k\n",
                                 {0x03, 0x60, 0x09, 0x0f, 0x50, 0x00, 0x02}},
                    GeometryCase{"image_1440k", layout::IMAGE_SIZE_1440K, "disk image size 1440k\n",
                                 {0x00, 0x40, 0x0b, 0x12, 0x50, 0x00, 0x02}},
                    GeometryCase{"image_1680k_dmf", 1720320, "disk image size 1680k\n",
                                 {0x00, 0x20, 0x0d, 0x15, 0x50, 0x00, 0x02}},
                    GeometryCase{"image_1722k", 1763328, "disk image size 1722k\n",
                                 {0x00, 0x74, 0x0d, 0x15, 0x52, 0x00, 0x02}},
                    GeometryCase{"image_2880k", layout::IMAGE_SIZE_2880K, "disk image size 2880k\n",
                                 {0x01, 0x80, 0x16, 0x24, 0x50, 0x00, 0x02}}),
    [](const auto& info) { return std::string(info.param.name); });

// A size that must be refused, with the complete text expected for it.
struct OddSize {
    const char* name;
    std::uint64_t size;
    std::string lines;
};

// The refusal of a size of no kind: the size line, then the size and what
// is accepted.
std::string no_kind(unsigned kilobytes, std::uint64_t bytes) {
    // The kilobytes are passed in apart from the bytes because the size line rounds down: 736768
    // bytes is 719.5 KB and prints as 719k, and 368641 bytes still prints as 360k although it is
    // refused.
    return "disk image size " + std::to_string(kilobytes) + "k\na disk image of " + std::to_string(bytes) +
           " bytes is of no kind the loader takes: a floppy image is 368640, 737280, 1228800, 1474560, 1720320, "
           "1763328 or 2949120 bytes, a hard-disk image 1048576 to 1073741824 bytes in whole sectors of 512\n";
}

class ImageSizeRefused : public testing::TestWithParam<OddSize> {};

// Checking and patching must refuse with the same words, so each gets its own report. The patching
// step must also decide before it writes, since the loader has to come out unchanged.
TEST_P(ImageSizeRefused, SaysWhyAndLeavesTheLoader) {
    const Bytes shipped = read_bytes(built_loader());
    Bytes loader = shipped;
    Report check, patch;
    EXPECT_FALSE(check_image_size(GetParam().size, check));
    EXPECT_EQ(check.text(Stream::out), GetParam().lines);
    EXPECT_FALSE(patch_disk_geometry(GetParam().size, loader, patch));
    EXPECT_EQ(patch.text(Stream::out), GetParam().lines);
    EXPECT_EQ(loader, shipped);
}

// The sizes sit just outside the accepted ones. 1047552 and 1073742336 are whole sectors, one
// below the smallest and one above the largest hard-disk image, so the range alone must refuse
// them; 3000000 is inside the range but is not a multiple of 512. 4294967296 is 2^32, which would
// turn into 0 in a 32-bit size and show up in the message.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ImageSizeRefused,
    testing::Values(OddSize{"empty", 0, no_kind(0, 0)},
                    OddSize{"160k", 163840, no_kind(160, 163840)},
                    OddSize{"320k", 327680, no_kind(320, 327680)},
                    OddSize{"one_byte_over_360k", 368641, no_kind(360, 368641)},
                    OddSize{"one_sector_short_of_720k", 736768, no_kind(719, 736768)},
                    OddSize{"one_sector_short_of_1mb", 1047552, no_kind(1023, 1047552)},
                    OddSize{"one_byte_over_1440k", 1474561, no_kind(1440, 1474561)},
                    OddSize{"one_byte_over_2880k", 2949121, no_kind(2880, 2949121)},
                    OddSize{"3000000", 3000000, no_kind(2929, 3000000)},
                    OddSize{"one_sector_over_1gb", 1073742336, no_kind(1048576, 1073742336)},
                    OddSize{"4gb", 4294967296ull, no_kind(4194304, 4294967296ull)}),
    [](const auto& info) { return std::string(info.param.name); });

// A FAT boot sector's parameters as DOS's format writes them, for an image
// of `bytes` bytes.
Bytes with_boot_sector(std::size_t bytes, unsigned sectors_per_track, unsigned heads, unsigned char first = 0xeb) {
    // The image starts as zeros, and bytes must be at least 512 because the last two bytes of the
    // first sector are written below.
    Bytes image(bytes, 0);
    // These 19 bytes are the same for every size and end just before offset 0x13, where the sector
    // count goes. The first byte is a parameter so that a case can ask for another jump, or for
    // none.
    const unsigned char start[] = {first, 0x3c, 0x90, 'M', 'S', 'D', 'O', 'S', '5', '.', '0', 0x00, 0x02, 0x01, 0x01,
                                   0x00, 0x02, 0xe0, 0x00};
    std::copy(std::begin(start), std::end(start), image.begin());
    // The count is stored low byte first in two bytes: 2949120 / 512 = 5760 = 0x1680 puts 0x80 at
    // 0x13 and 0x16 at 0x14. An image of 65,536 sectors or more would not fit.
    const std::uint32_t total = static_cast<std::uint32_t>(bytes / 512);
    image[0x13] = static_cast<unsigned char>(total);
    image[0x14] = static_cast<unsigned char>(total >> 8);
    // Sectors per track and heads are two-byte fields in a FAT boot sector; the values used here
    // fit in the low byte and the high byte stays zero.
    image[0x18] = static_cast<unsigned char>(sectors_per_track);
    image[0x1a] = static_cast<unsigned char>(heads);
    // 0x55 0xaa is the signature that ends a boot sector.
    image[510] = 0x55;
    image[511] = 0xaa;
    return image;
}

// Each case owns its whole image, so the size handed to the check is simply the length of the
// vector.
struct BootSectorCase {
    const char* name;
    Bytes image;
    const char* lines;  // empty: accepted
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay in the same
// one as BootSectorCase. Without it a failing case would be shown as a dump of the object's raw
// bytes instead of its name.
void PrintTo(const BootSectorCase& c, std::ostream* os) { *os << c.name; }

class ImageBootSector : public testing::TestWithParam<BootSectorCase> {};

TEST_P(ImageBootSector, GeometryOfTheSizeAgreesWithTheBootSector) {
    Report report;
    // !*lines is true for an empty string, so one field gives both the expected result and the
    // expected text.
    EXPECT_EQ(check_image_boot_sector(GetParam().image.size(), GetParam().image.data(), report), !*GetParam().lines);
    EXPECT_EQ(report.text(Stream::out), GetParam().lines);
}

// no_jump carries 9 sectors a track in a 1440k image, which would be refused if the parameters
// counted; its first byte is no jump, so they are ignored. In the refused 1680k case 84 * 2 * 20
// and 80 * 2 * 21 both make 3360 sectors, so the size cannot tell them apart. odd_size gets the
// size refusal and no word about the boot sector.
INSTANTIATE_TEST_SUITE_P(
    Images, ImageBootSector,
    testing::Values(
        BootSectorCase{"dos_360k", with_boot_sector(368640, 9, 2), ""},
        BootSectorCase{"dos_720k", with_boot_sector(737280, 9, 2), ""},
        BootSectorCase{"dos_1200k", with_boot_sector(1228800, 15, 2), ""},
        BootSectorCase{"dos_1440k", with_boot_sector(1474560, 18, 2), ""},
        BootSectorCase{"dmf_1680k", with_boot_sector(1720320, 21, 2), ""},
        BootSectorCase{"dos_1722k", with_boot_sector(1763328, 21, 2), ""},
        BootSectorCase{"dos_2880k", with_boot_sector(2949120, 36, 2), ""},
        BootSectorCase{"near_jump", with_boot_sector(737280, 9, 2, 0xe9), ""},
        // Boot code without a FAT boot sector's parameters: the size decides.
        BootSectorCase{"no_parameters", Bytes(1228800, 0), ""},
        BootSectorCase{"no_jump", with_boot_sector(1474560, 9, 2, 0xfa), ""},
        // The same number of sectors laid out otherwise: 84 tracks of 20.
        BootSectorCase{"1680k_of_20_sectors_a_track", with_boot_sector(1720320, 20, 2),
                       "the image's boot sector gives 20 sectors a track and 2 heads, but a 1680k image is read as "
                       "80 cylinders, 2 heads and 21 sectors a track\n"},
        BootSectorCase{"720k_file_system_in_a_1440k_file", with_boot_sector(1474560, 9, 2),
                       "the image's boot sector gives 9 sectors a track and 2 heads, but a 1440k image is read as "
                       "80 cylinders, 2 heads and 18 sectors a track\n"},
        BootSectorCase{"one_head", with_boot_sector(368640, 9, 1),
                       "the image's boot sector gives 9 sectors a track and 1 heads, but a 360k image is read as "
                       "40 cylinders, 2 heads and 9 sectors a track\n"},
        BootSectorCase{"odd_size", Bytes(1474561, 0),
                       "disk image size 1440k\na disk image of 1474561 bytes is of no kind the loader takes: a floppy "
                       "image is 368640, 737280, 1228800, 1474560, 1720320, 1763328 or 2949120 bytes, a hard-disk "
                       "image 1048576 to 1073741824 bytes in whole sectors of 512\n"}),
    [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
// Images formatted by mtools for every format are taken; one of 84 tracks of
// 20 sectors, the size of a DMF image, is refused.
TEST(ImageBootSector, ImagesFormattedByMtools) {
    // The images are written into a working directory of the test's own.
    testing_support::WorkDir dir;
    // The -t, -h and -s options give tracks, heads and sectors per track: 82 * 2 * 21 * 512 =
    // 1763328 bytes. The last row, 84 * 2 * 20 * 512, has the same 1720320 bytes as the DMF row
    // but must be refused.
    const struct {
        const char* geometry;
        std::size_t bytes;
        bool accepted;
    } cases[] = {{"-f 360", 368640, true},          {"-f 720", 737280, true},          {"-f 1200", 1228800, true},
                 {"-f 1440", 1474560, true},        {"-t 80 -h 2 -s 21", 1720320, true}, {"-t 82 -h 2 -s 21", 1763328, true},
                 {"-f 2880", 2949120, true},        {"-t 84 -h 2 -s 20", 1720320, false}};
    for (const auto& c : cases) {
        const std::string image = (dir.path() / "formatted.img").string();
        // Every pass uses the same file name, so the image of the pass before is removed first and
        // cannot lend its length or contents to a smaller one. On the first pass there is nothing
        // to remove, and the result is ignored.
        std::remove(image.c_str());
        // -C has mformat create the image file and -i names it; the single quotes keep a path with
        // spaces in one piece.
        const std::string command = std::string("mformat -C -i '") + image + "' " + c.geometry + " :: >/dev/null 2>&1";
        // This needs mformat on the path. Its output is discarded, so the failure message shows
        // the command to run by hand.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const Bytes bytes = read_bytes(image);
        // Makes sure the tool produced the size the row speaks of, so that a wrong row is not
        // mistaken for a wrong check.
        ASSERT_EQ(bytes.size(), c.bytes) << c.geometry;
        Report report;
        EXPECT_EQ(check_image_boot_sector(bytes.size(), bytes.data(), report), c.accepted)
            << c.geometry << report.text(Stream::out);
    }
}
#endif

class ClearAutoRemovalFlag : public testing::TestWithParam<int> {};

// The flag is set to the case's value before the expected copy is taken, so the flag is the one
// byte that may differ afterwards. Clearing a flag that is already 0 must succeed too.
TEST_P(ClearAutoRemovalFlag, FlagIsZeroWhateverItWas) {
    Bytes loader = read_bytes(built_loader());
    loader[layout::AUTO_REMOVAL_FLAG] = static_cast<unsigned char>(GetParam());
    Bytes expected = loader;
    expected[layout::AUTO_REMOVAL_FLAG] = 0;

    EXPECT_TRUE(clear_auto_removal_flag(loader));
    EXPECT_EQ(loader, expected);
}

INSTANTIATE_TEST_SUITE_P(Values, ClearAutoRemovalFlag, testing::Values(0, 1, 0xff));

// The file has bytes 0 to 0x5fd2, so the first refusal relies on AUTO_REMOVAL_FLAG lying at 0x5fd3
// or later. The 0xee filling differs from every value written here, which makes a stray write
// visible.
TEST(PatchFile, NeverLengthensAFile) {
    Bytes file(0x5fd3, 0xee);
    const unsigned char zero = 0;
    EXPECT_FALSE(patch_file(file, layout::AUTO_REMOVAL_FLAG, 1, &zero));
    EXPECT_EQ(file, Bytes(0x5fd3, 0xee));
    const unsigned char two[2] = {1, 2};
    // Two bytes at 0x5fd2 would end one byte past the file. The byte that does fit must not be
    // written either: a patch goes in whole or not at all.
    EXPECT_FALSE(patch_file(file, 0x5fd2, 2, two));
    EXPECT_EQ(file, Bytes(0x5fd3, 0xee));

    // The last byte of the file can be patched.
    EXPECT_TRUE(patch_file(file, 0x5fd2, 1, &zero));
    EXPECT_EQ(file.size(), 0x5fd3u);
    EXPECT_EQ(file.back(), 0);
}

// One way to damage a good loader and the single line the check must answer with. spoil changes
// the loader in place and may also change its length.
struct LoaderDefect {
    const char* name;
    std::function<void(Bytes&)> spoil;
    std::string line;
};

// "not the N bytes of this loader", N as the layout defines it
std::string not_this_size(const std::string& start) {
    // Taking the size from the layout keeps the expected text right when the loader's size
    // changes.
    return start + ", not the " + std::to_string(layout::LOADER_SIZE) + " bytes of this loader\n";
}

class CheckLoader : public testing::TestWithParam<LoaderDefect> {};

// The untouched loader has to pass first; otherwise a refusal further down could have a cause
// other than the damage done by spoil.
TEST_P(CheckLoader, RefusesAFileThatIsNotTheLoader) {
    Bytes loader = read_bytes(built_loader());
    Report ok;
    ASSERT_TRUE(check_loader(loader, "x.dsk", ok));
    GetParam().spoil(loader);
    Report report;
    EXPECT_FALSE(check_loader(loader, "x.dsk", report));
    EXPECT_EQ(report.text(Stream::out), GetParam().line);
}

// The signature cases change a single byte and keep the length, so the size test cannot catch
// them. One changes the byte at IMAGE_HEADER and another the eighth byte from RESIDENT_PART; with
// signatures of eight letters, a comparison that stops early would miss the latter.
INSTANTIATE_TEST_SUITE_P(
    Defects, CheckLoader,
    testing::Values(
        LoaderDefect{"cut_short", [](Bytes& b) { b.resize(20000); },
                     not_this_size("the loader x.dsk is 20000 bytes")},
        LoaderDefect{"one_byte_more", [](Bytes& b) { b.push_back(0); },
                     not_this_size("the loader x.dsk is " + std::to_string(layout::LOADER_SIZE + 1) + " bytes")},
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
    // The empty input is included because its CRC must be 0, which shows that the starting value
    // and the final inversion cancel out when no byte is fed in.
    const struct {
        std::string bytes;
        std::uint32_t crc;
    } known[] = {{"", 0x00000000u}, {"123456789", 0xcbf43926u}, {"The quick brown fox jumps over the lazy dog", 0x414fa339u}};
    for (const auto& k : known)
        EXPECT_EQ(crc32_of(reinterpret_cast<const unsigned char*>(k.bytes.data()), k.bytes.size()), k.crc) << k.bytes;
}

TEST(ImageCheck, StoresTheFlagAndTheCrcAndNothingElse) {
    const Bytes shipped = read_bytes(built_loader());
    // at() throws when the loader is too short to hold the flag, where [] would read past its end.
    EXPECT_EQ(shipped.at(layout::IMAGE_CHECK_FLAG), 0) << "the loader ships without a check";
    Bytes loader = shipped;
    Bytes image(layout::IMAGE_SIZE_1440K);
    // i * 31 alone repeats every 256 bytes and would make all sectors alike. Adding the sector
    // number i >> 9 sets neighbours apart: sector 0 begins with 0 and sector 1 with 1.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 31 + (i >> 9));
    const std::uint32_t crc = crc32_of(image.data(), image.size());
    Report report;
    ASSERT_TRUE(store_image_check(loader, image, report));
    char line[64];
    // %08X keeps leading zeros, so the line always shows eight digits.
    std::snprintf(line, sizeof line, "image check: CRC-32 %08X stored\n", static_cast<unsigned>(crc));
    EXPECT_EQ(report.text(Stream::out), line);
    EXPECT_EQ(loader.at(layout::IMAGE_CHECK_FLAG), layout::IMAGE_CHECK_ON);
    EXPECT_EQ(le(loader, layout::IMAGE_CHECK_CRC, 4), crc);
    // Goes through the whole loader and skips just the IMAGE_CHECK_SIZE bytes of the block; a byte
    // changed right before or right after it fails with its offset.
    for (std::size_t at = 0; at < loader.size(); ++at)
        if (at < layout::IMAGE_CHECK || at >= layout::IMAGE_CHECK + layout::IMAGE_CHECK_SIZE)
            ASSERT_EQ(loader[at], shipped[at]) << "byte " << at;

    // This loader ends two bytes into the block. The step must refuse it without storing the part
    // that would fit, and since the buffer is all zeros any other value written there would show.
    Bytes short_loader(layout::IMAGE_CHECK + 2);
    EXPECT_FALSE(store_image_check(short_loader, image, report));
    EXPECT_EQ(short_loader, Bytes(layout::IMAGE_CHECK + 2));
}
