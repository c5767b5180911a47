// The steps for hard-disk images on the loader's bytes as the build
// assembled them: the kind from the size and the master boot record, the
// geometry from the partition table's CHS values, the run list, the
// geometry block and the image's size, and the CRC taken in pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "configure_steps.h"
#include "layout.h"
#include "work_dir.h"

using namespace testing_support;

namespace {

// 1 MiB in sectors of 512 bytes (1048576 / 512), so 32 * MB_SECTORS stands for a disk of 65536
// sectors.
constexpr std::uint32_t MB_SECTORS = 2048;

// A CHS triple as a partition entry holds it for sector `lba` of a disk of
// `heads` x `spt`: past cylinder 1023 the triple stays at the last one.
void put_chs(unsigned char* at, std::uint64_t lba, unsigned heads, unsigned spt) {
    // Sectors count from 1, cylinders and heads from 0. Sector 2048 on 255 x 63: 2048 / 16065
    // gives cylinder 0, 2048 / 63 gives head 32, and the 32 sectors left over plus 1 give sector
    // 33. Neither `heads` nor `spt` may be 0, as both are divided by.
    std::uint64_t c = lba / (heads * spt), h = (lba / spt) % heads, s = lba % spt + 1;
    if (c > 1023) c = 1023, h = heads - 1, s = spt;
    at[0] = static_cast<unsigned char>(h);
    // The cylinder has ten bits: bits 8 and 9 go into the top two bits of the sector byte, the low
    // eight into the byte after it. Cylinder 1023 with sector 63 becomes ffh ffh.
    at[1] = static_cast<unsigned char>(s | ((c >> 2) & 0xc0));
    at[2] = static_cast<unsigned char>(c);
}

struct Part {
    unsigned char type;
    std::uint32_t first, count;
    unsigned heads, spt;  // the geometry its CHS values are written for; 0: all zero
};

// A first sector with the boot signature and the given partition entries.
Bytes mbr_of(const std::vector<Part>& parts, bool signature = true) {
    // The table starts at byte 446 and has room for four entries of 16 bytes, ending where the
    // signature begins (446 + 64 = 510). The loop does not check the number, so `parts` must hold
    // at most four: a fifth would run past the sector.
    Bytes sector(512, 0);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        unsigned char* e = sector.data() + 446 + 16 * i;
        const Part& p = parts[i];
        e[4] = p.type;
        // Lowest byte first, whatever the host's own order: a start of 2048 becomes 00 08 00 00.
        for (int k = 0; k < 4; ++k) {
            e[8 + k] = static_cast<unsigned char>(p.first >> (8 * k));
            e[12 + k] = static_cast<unsigned char>(p.count >> (8 * k));
        }
        // With 0 heads both triples stay zero, which also keeps put_chs from dividing by zero.
        if (p.heads != 0) {
            put_chs(e + 1, p.first, p.heads, p.spt);
            // The end triple names the partition's last sector, not the one after it. The sum is
            // made in 64 bits so that a large start and count can't wrap.
            put_chs(e + 5, static_cast<std::uint64_t>(p.first) + p.count - 1, p.heads, p.spt);
        }
    }
    if (signature) sector[510] = 0x55, sector[511] = 0xaa;
    return sector;
}

// The size in k is cut off, not rounded: 1048064 bytes, one sector short of 1 MiB, read as 1023k.
// The second line has the exact bytes.
std::string no_kind(std::uint64_t bytes) {
    return "disk image size " + std::to_string(bytes / 1024) + "k\na disk image of " + std::to_string(bytes) +
           " bytes is of no kind the loader takes: a floppy image is 368640, 737280, 1228800, 1474560, 1720320, "
           "1763328 or 2949120 bytes, a hard-disk image 1048576 to 1073741824 bytes in whole sectors of 512\n";
}

std::string not_a_disk(std::uint64_t bytes, const std::string& why) {
    return "disk image size " + std::to_string(bytes / 1024) + "k\na disk image of " + std::to_string(bytes) +
           " bytes is no floppy's size, so it must be a hard-disk image, but " + why + "\n";
}

// No image file is made for a case. The step takes the size and the first sector separately, so
// even the disk past 1 GiB needs just 512 bytes here.
struct KindCase {
    const char* name;
    std::uint64_t bytes;
    Bytes first_sector;
    std::string lines;  // empty: taken
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class ImageKindRefused : public testing::TestWithParam<KindCase> {};

// Its partition covers sectors 2048 to 4095, the end of a 2 MiB disk. In the case one sector short
// of 1 MiB it would not fit either, yet the expected line speaks of the size: the size has to be
// judged before the table.
const Bytes one_partition = mbr_of({{0x06, 2048, 4096 - 2048, 255, 63}});

}  // namespace

// Each refusal with its line, in the report the step is handed.
TEST_P(ImageKindRefused, SaysWhy) {
    ImageShape shape;
    Report report;
    const KindCase& c = GetParam();
    EXPECT_FALSE(shape_of_image(c.bytes, c.first_sector.data(), shape, report));
    // The whole output is compared, so an extra line fails the case as well as a wrong one.
    EXPECT_EQ(report.text(Stream::out), c.lines);
}

// The last sector in a line is start + count - 1: 2048 + 4096 - 1 = 6143 on a disk that ends at
// 4095. The partition of no sectors comes out as 2048 to 2047, an end before its start, and must
// be refused too.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ImageKindRefused,
    testing::Values(
        KindCase{"one_sector_short_of_1mb", 1048576 - 512, one_partition, no_kind(1048576 - 512)},
        KindCase{"one_sector_past_1gb", 1073741824ull + 512, one_partition, no_kind(1073741824ull + 512)},
        KindCase{"not_whole_sectors", 2 * 1048576 + 100, one_partition, no_kind(2 * 1048576 + 100)},
        KindCase{"no_boot_signature", 2 * 1048576, mbr_of({{0x06, 2048, 2048, 255, 63}}, false),
                 not_a_disk(2 * 1048576, "its first sector has no boot signature (55h AAh at byte 510), so it holds "
                                         "no master boot record")},
        KindCase{"no_partition", 2 * 1048576, mbr_of({}),
                 not_a_disk(2 * 1048576, "its master boot record lists no partition")},
        KindCase{"partition_past_the_end", 2 * 1048576, mbr_of({{0x0c, 2048, 4096, 255, 63}}),
                 not_a_disk(2 * 1048576, "its partition 1 (sectors 2048 to 6143) does not lie within its 4096 sectors")},
        // The second entry reaches one sector past the file.
        KindCase{"second_partition_past_the_end", 4 * 1048576,
                 mbr_of({{0x06, 2048, 2048, 255, 63}, {0x83, 4096, 4097, 255, 63}}),
                 not_a_disk(4 * 1048576, "its partition 2 (sectors 4096 to 8192) does not lie within its 8192 sectors")},
        KindCase{"partition_of_no_sectors", 2 * 1048576, mbr_of({{0x06, 2048, 0, 0, 0}}),
                 not_a_disk(2 * 1048576, "its partition 1 (sectors 2048 to 2047) does not lie within its 4096 sectors")}),
    [](const auto& info) { return std::string(info.param.name); });

// These five sizes lie above 1048576 bytes, where a hard disk is possible as well, and the first
// sector has a signature and a partition. At 2949120 bytes (5760 sectors) that partition even
// fits, so a check of the table before the floppy sizes would take the image for a hard disk. The
// floppy sizes 368640 and 737280 lie below that range.
TEST(ImageKind, FloppySizesStayFloppiesWhateverTheirFirstSector) {
    for (const std::uint64_t bytes : {1228800ull, 1474560ull, 1720320ull, 1763328ull, 2949120ull}) {
        ImageShape shape;
        Report report;
        ASSERT_TRUE(shape_of_image(bytes, one_partition.data(), shape, report)) << bytes;
        EXPECT_EQ(shape.kind, ImageKind::floppy) << bytes;
        EXPECT_EQ(shape.sectors, bytes / 512);
        EXPECT_EQ(report.lines().size(), 0u);
    }
}

TEST(ImageKind, HardDiskOfTheSmallestAndTheLargestSize) {
    for (const std::uint64_t bytes : {1048576ull, 1073741824ull}) {
        const std::uint32_t sectors = static_cast<std::uint32_t>(bytes / 512);
        // The partition runs from sector 63 to the disk's last one, so the same table fits both
        // limits, which are themselves allowed sizes.
        const Bytes mbr = mbr_of({{0x0c, 63, sectors - 63, 255, 63}});
        ImageShape shape;
        Report report;
        ASSERT_TRUE(shape_of_image(bytes, mbr.data(), shape, report)) << report.text(Stream::out);
        EXPECT_EQ(shape.kind, ImageKind::hard_disk);
        EXPECT_EQ(shape.sectors, sectors);
        EXPECT_EQ(shape.geometry.heads, 255u);
        EXPECT_EQ(shape.geometry.sectors_per_track, 63u);
        // 2048 / 16065 is 0 and has to be raised to 1, as a disk can't have no cylinders; 2097152
        // / 16065 gives 130.
        EXPECT_EQ(shape.geometry.cylinders, std::max<std::uint32_t>(1, sectors / (255 * 63)));
    }
}

namespace {

struct GeometryCase {
    const char* name;
    std::uint32_t sectors;
    std::vector<Part> parts;
    DiskGeometry expected;
};

void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }

class HardDiskGeometry : public testing::TestWithParam<GeometryCase> {};

}  // namespace

TEST_P(HardDiskGeometry, FromThePartitionTableWhereItAgrees) {
    const Bytes mbr = mbr_of(GetParam().parts);
    const DiskGeometry g = hard_disk_geometry(mbr.data(), GetParam().sectors);
    EXPECT_EQ(g.cylinders, GetParam().expected.cylinders);
    EXPECT_EQ(g.heads, GetParam().expected.heads);
    EXPECT_EQ(g.sectors_per_track, GetParam().expected.sectors_per_track);
}

// Cylinders are whole ones, the rest dropped: 65536 / (255 * 63) gives 4 and 40960 / (16 * 63)
// gives 40. They are held between 1 and 1024: 2097152 / (16 * 63) would be 2080 and becomes 1024,
// while the same disk at 255 x 63 has 130 and needs no cut.
INSTANTIATE_TEST_SUITE_P(
    Tables, HardDiskGeometry,
    testing::Values(
        // As sfdisk writes them: 255 x 63, the partition ending inside a cylinder.
        GeometryCase{"agreeing_255x63", 32 * MB_SECTORS, {{0x06, 2048, 32 * MB_SECTORS - 2048, 255, 63}}, {4, 255, 63}},
        GeometryCase{"agreeing_16x63", 20 * MB_SECTORS, {{0x06, 63, 20 * MB_SECTORS - 63, 16, 63}}, {40, 16, 63}},
        GeometryCase{"agreeing_64x32", 8 * MB_SECTORS, {{0x0e, 32, 8 * MB_SECTORS - 32, 64, 32}}, {8, 64, 32}},
        GeometryCase{"two_entries_agreeing_32x63", 40 * MB_SECTORS,
                     {{0x06, 63, 20000, 32, 63}, {0x83, 20160, 40 * MB_SECTORS - 20160, 32, 63}}, {40, 32, 63}},
        // Past cylinder 1023 the end stays at 1023; the start still tells.
        GeometryCase{"over_1024_cylinders_16x63", 1024 * MB_SECTORS, {{0x0c, 2048, 1024 * MB_SECTORS - 2048, 16, 63}},
                     {1024, 16, 63}},
        GeometryCase{"over_1024_cylinders_255x63_stays_the_size", 1024 * MB_SECTORS,
                     {{0x0c, 2048, 1024 * MB_SECTORS - 2048, 255, 63}}, {130, 255, 63}},
        // No CHS values at all: the default.
        GeometryCase{"disagreeing_all_zero", 32 * MB_SECTORS, {{0x06, 2048, 32 * MB_SECTORS - 2048, 0, 0}},
                     {4, 255, 63}},
        // Entries written for two geometries: neither holds.
        GeometryCase{"entries_disagreeing", 40 * MB_SECTORS,
                     {{0x06, 63, 20000, 16, 63}, {0x83, 20160, 40 * MB_SECTORS - 20160, 64, 32}}, {5, 255, 63}},
        // A geometry larger than the image: not that one.
        GeometryCase{"small_image_disagreeing", MB_SECTORS, {{0x06, 1, MB_SECTORS - 1, 0, 0}}, {1, 255, 63}},
        GeometryCase{"over_1024_cylinders_by_default", 1024 * MB_SECTORS,
                     {{0x0c, 2048, 1024 * MB_SECTORS - 2048, 0, 0}}, {130, 255, 63}}),
    [](const auto& info) { return std::string(info.param.name); });

// The end CHS one sector off: the table does not agree with that geometry.
TEST(HardDiskGeometry, AnEndOneSectorOffFallsBackToTheDefault) {
    Bytes mbr = mbr_of({{0x06, 63, 20 * MB_SECTORS - 63, 16, 63}});
    // Shows that the untouched table yields 16 heads, so the fallback below can come from nothing
    // but the one changed byte.
    ASSERT_EQ(hard_disk_geometry(mbr.data(), 20 * MB_SECTORS).heads, 16u);
    // Byte 6 of the entry holds the end's sector in its low six bits and two cylinder bits above
    // them, which the mask keeps. The last sector, 40959, is cylinder 40, head 10, sector 10 on 16
    // x 63; the change makes it sector 9.
    mbr[446 + 6] = static_cast<unsigned char>((mbr[446 + 6] & 0xc0) | ((mbr[446 + 6] & 0x3f) - 1));
    const DiskGeometry g = hard_disk_geometry(mbr.data(), 20 * MB_SECTORS);
    EXPECT_EQ(g.heads, 255u);
    EXPECT_EQ(g.sectors_per_track, 63u);
    EXPECT_EQ(g.cylinders, 20u * MB_SECTORS / (255 * 63));
}

namespace {

std::vector<SectorRun> run_list_of(const Bytes& loader) {
    std::vector<SectorRun> runs;
    // Each entry is a 4-byte start and a 4-byte count. The count of zero is the loop's one stop,
    // so the loader must hold an ended list.
    for (std::size_t at = layout::RUN_LIST; le(loader, at + 4, 4) != 0; at += layout::RUN_LIST_ENTRY_SIZE)
        runs.push_back({le(loader, at, 4), le(loader, at + 4, 4)});
    return runs;
}

// `count` runs of one sector with a gap after each.
std::vector<SectorRun> scattered(std::size_t count) {
    std::vector<SectorRun> runs;
    // Starts are two apart and each run is one sector long (10000, 10002, ...), so no run touches
    // the next and merging can't lower the number of pieces.
    for (std::size_t i = 0; i < count; ++i) runs.push_back({static_cast<std::uint32_t>(10000 + 2 * i), 1});
    return runs;
}

bool same(const std::vector<SectorRun>& a, const std::vector<SectorRun>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].start != b[i].start || a[i].count != b[i].count) return false;
    return true;
}

}  // namespace

TEST(RunList, AdjacentRunsMergedAndEndedByACountOfZero) {
    const Bytes shipped = read_bytes(built_loader());
    Bytes loader = shipped;
    Report report;
    // A run joins the one before when it starts where that one ends: 5000 + 8 = 5008, and
    // 4294960000 + 100 = 4294960100. The large starts need all 32 bits unsigned; a signed value
    // would turn negative.
    ASSERT_TRUE(configure_run_list(loader, {{5000, 8}, {5008, 8}, {9000, 16}, {4294960000u, 100}, {4294960100u, 4}},
                                   report));
    EXPECT_EQ(report.text(Stream::out), "disk image(5000+16,9000+16,4294960000+104)\n");
    EXPECT_TRUE(same(run_list_of(loader), {{5000, 16}, {9000, 16}, {4294960000u, 104}}));
    // Three merged runs and the ending entry take four places. The bytes before and after them
    // must stay as shipped.
    const std::size_t end = layout::RUN_LIST + 4 * layout::RUN_LIST_ENTRY_SIZE;
    EXPECT_TRUE(std::equal(loader.begin() + end, loader.end(), shipped.begin() + end));
    EXPECT_TRUE(std::equal(loader.begin(), loader.begin() + layout::RUN_LIST, shipped.begin()));
}

TEST(RunList, AsManyPiecesAsTheRoomHoldsAndNoMore) {
    const Bytes shipped = read_bytes(built_loader());
    Bytes loader = shipped;
    Report report;
    ASSERT_TRUE(configure_run_list(loader, scattered(layout::RUN_LIST_MAX_RUNS), report));
    EXPECT_EQ(run_list_of(loader).size(), layout::RUN_LIST_MAX_RUNS);
    // One entry more than the runs, for the count of zero that ends the list: a full list must
    // still leave room for it inside the window.
    EXPECT_LE(layout::RUN_LIST + (layout::RUN_LIST_MAX_RUNS + 1) * layout::RUN_LIST_ENTRY_SIZE,
              layout::IMAGE_TABLE_WINDOW + layout::IMAGE_TABLE_WINDOW_SIZE);

    // Back to the shipped bytes, so that the comparison after the refusal shows a loader with
    // nothing written, not even the runs that would have fit.
    loader = shipped;
    Report refused;
    EXPECT_FALSE(configure_run_list(loader, scattered(layout::RUN_LIST_MAX_RUNS + 1), refused));
    EXPECT_EQ(refused.text(Stream::out),
              "the hard-disk image lies in 2880 pieces on its volume, more than the 2879 the loader can list; "
              "defragment the volume or copy the file anew, then run the install again\n");
    EXPECT_EQ(loader, shipped);
    Report checked;
    EXPECT_FALSE(check_run_list(scattered(layout::RUN_LIST_MAX_RUNS + 1), checked));
    EXPECT_EQ(checked.text(Stream::out), refused.text(Stream::out));

    // Pieces are counted after merging: 5,000 runs that join in pairs fit.
    std::vector<SectorRun> pairs;
    // 100000 + 2 meets 100002, making one piece of 5 sectors, and the next pair starts at 100010.
    // That leaves 2500 pieces, under the limit of 2879.
    for (std::uint32_t i = 0; i < 2500; ++i) pairs.push_back({100000 + 10 * i, 2}), pairs.push_back({100002 + 10 * i, 3});
    EXPECT_TRUE(check_run_list(pairs, checked));
    EXPECT_EQ(merged_runs(pairs).size(), 2500u);
}

TEST(HardDiskGeometryBlock, FlagNoTotalAndTheChsGeometry) {
    const Bytes shipped = read_bytes(built_loader());
    Bytes loader = shipped;
    ImageShape shape;
    shape.kind = ImageKind::hard_disk;
    shape.bytes = 1024ull * 1048576;
    shape.sectors = 2097152;
    shape.geometry = {1024, 16, 63};
    Report report;
    ASSERT_TRUE(patch_disk_geometry(shape, loader, report));
    ASSERT_TRUE(store_image_sectors(loader, shape.sectors, report));
    EXPECT_EQ(report.text(Stream::out),
              "disk image size 1048576k\nhard-disk image: 2097152 sectors as 1024 cylinders, 16 heads, 63 sectors a "
              "track\n");
    Bytes expected = shipped;
    // The cylinders stand low byte first: 00 04 is 0400h, or 1024. The sector total is not in this
    // block but in the four bytes at IMAGE_SECTORS_AT, where 2097152 (200000h) reads 00 00 20 00.
    const unsigned char block[] = {0x80, 0x00, 0x00, 63, 0x00, 0x04, 16};
    std::copy(std::begin(block), std::end(block), expected.begin() + layout::GEOMETRY_BLOCK);
    const unsigned char size[] = {0x00, 0x00, 0x20, 0x00};
    std::copy(std::begin(size), std::end(size), expected.begin() + layout::IMAGE_SECTORS_AT);
    // Compares the entire loader, so a byte changed outside the two fields fails as well.
    EXPECT_EQ(loader, expected);

    // One byte too few for the 4-byte field: the call must refuse, leave the buffer as it was and
    // say why.
    Bytes short_loader(layout::IMAGE_SECTORS_AT + 3);
    Report too_short;
    EXPECT_FALSE(store_image_sectors(short_loader, 1, too_short));
    EXPECT_EQ(short_loader, Bytes(layout::IMAGE_SECTORS_AT + 3));
    EXPECT_FALSE(too_short.lines().empty());
}

// A floppy's shape writes the floppy's block, as its size alone does.
TEST(HardDiskGeometryBlock, FloppyShapeIsTheFloppyBlock) {
    Bytes by_shape = read_bytes(built_loader()), by_size = by_shape;
    ImageShape shape;
    Report report;
    ASSERT_TRUE(shape_of_image(layout::IMAGE_SIZE_2880K, Bytes(512).data(), shape, report));
    ASSERT_TRUE(patch_disk_geometry(shape, by_shape, report));
    ASSERT_TRUE(patch_disk_geometry(layout::IMAGE_SIZE_2880K, by_size, report));
    EXPECT_EQ(by_shape, by_size);
}

TEST(ImageCheck, CrcInPiecesIsTheCrcOfTheWhole) {
    Bytes image(3 * 65536 + 17);
    // i * 131 alone repeats every 256 bytes; the shifted term changes every 2048, so the 64 KiB
    // blocks differ and one taken twice or out of order would show.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 131 + (i >> 11));
    // 511 does not divide the length and 65536 leaves a last piece of 17 bytes, so short final
    // pieces are covered.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{511}, std::size_t{65536}, image.size()}) {
        std::uint32_t state = CRC32_START;
        for (std::size_t at = 0; at < image.size(); at += piece)
            state = crc32_update(state, image.data() + at, std::min(piece, image.size() - at));
        EXPECT_EQ(crc32_end(state), crc32_of(image.data(), image.size())) << piece;
    }
}
