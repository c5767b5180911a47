// The reader of a CD image's boot image against ISOs that xorriso makes at
// test time: floppy emulation (the FreeDOS fixture, made 1.2, 1.44 and
// 2.88 MB images), hard-disk emulation (disks partitioned by sfdisk), no
// emulation, and copies of them with patched catalogs and partition
// tables. Every case ends in a line of the results table printed at the
// end; every extraction is compared byte for byte with the image put in.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "CdBootImage.h"
#include "CdImageLayout.h"
#include "cd_image_files.h"
#include "work_dir.h"

namespace fs = std::filesystem;
using namespace cd_testing;
namespace layout = cd_layout;

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

// One .iso made by xorriso, the image put into it and where xorriso put things.
struct MadeIso {
    fs::path iso;
    Bytes image;
    ElToritoPlaces places;
};

// The ISOs the cases start from, made once for the program, and the table
// of results every case adds its line to.
struct Discs {
    testing_support::WorkDir dir;
    MadeIso floppy_1200, floppy_1440, floppy_2880, disk_whole, disk_short, no_emulation;
    std::optional<MadeIso> freedos;  // when the fixture is there
    std::vector<std::string> results;
};
Discs* discs = nullptr;

// made_from: folder, name, image bytes, emulation -> the .iso made from them.
MadeIso made_from(const fs::path& dir, const std::string& name, Bytes image, Emulation emulation) {
    const fs::path file = dir / (name + ".img");
    testing_support::write_bytes(file, image);
    MadeIso made;
    made.iso = make_iso(dir, name, file, emulation, &made.places);
    made.image = std::move(image);
    return made;
}

// disk_image: folder, name, bytes, sfdisk script -> a disk of pattern bytes
// with the master boot record sfdisk writes, as it is put into the .iso.
Bytes disk_image(const fs::path& dir, const std::string& name, std::size_t bytes, const std::string& script) {
    const fs::path disk = dir / (name + ".disk");
    testing_support::write_bytes(disk, pattern_bytes(bytes, 4));
    partition_disk(disk, script);
    return testing_support::read_bytes(disk);
}

std::optional<fs::path> freedos_fixture() {
    for (const fs::path& place : {fs::path("/work/shared/fixtures/freedos-1440.img"),
                                  fs::path(QUORVEX_SOURCE_DIR) / "../shared/fixtures/freedos-1440.img"})
        if (fs::exists(place)) return place;
    return std::nullopt;
}

class DiscsEnvironment : public testing::Environment {
public:
    void SetUp() override {
        discs = new Discs;
        const fs::path& dir = discs->dir.path();
        discs->floppy_1200 = made_from(dir, "floppy-1200", pattern_bytes(1228800, 1), Emulation::Floppy);
        discs->floppy_1440 = made_from(dir, "floppy-1440", pattern_bytes(1474560, 2), Emulation::Floppy);
        discs->floppy_2880 = made_from(dir, "floppy-2880", pattern_bytes(2949120, 3), Emulation::Floppy);
        // A 6 MB disk whose partition ends at the file's end, and one whose
        // partition ends 1 MB short of it.
        discs->disk_whole = made_from(dir, "disk-whole", disk_image(dir, "whole", 6 * kMiB, "start=2048, type=6\n"),
                                      Emulation::HardDisk);
        discs->disk_short = made_from(
            dir, "disk-short", disk_image(dir, "short", 6 * kMiB, "start=2048, size=8192, type=6\n"), Emulation::HardDisk);
        discs->no_emulation = made_from(dir, "no-emulation", pattern_bytes(2048, 5), Emulation::None);
        if (const auto fixture = freedos_fixture())
            discs->freedos = made_from(dir, "freedos", testing_support::read_bytes(*fixture), Emulation::Floppy);
    }
    void TearDown() override {
        std::printf("\nCD image results (case, outcome, image bytes):\n");
        for (const std::string& line : discs->results) std::printf("  %s\n", line.c_str());
        delete discs;
        discs = nullptr;
    }
};
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new DiscsEnvironment);

const char* KindName(CdImageKind kind) {
    return kind == CdImageKind::Floppy ? "floppy" : kind == CdImageKind::HardDisk ? "hard disk" : "-";
}

void AddResult(const std::string& name, const CdBootImage& found, CdImageOutcome copied) {
    char line[160];
    std::snprintf(line, sizeof line, "%-40s %-22s %-10s %10llu  copy: %s", name.c_str(),
                  CdImageOutcomeName(found.outcome), KindName(found.kind),
                  static_cast<unsigned long long>(found.bytes), CdImageOutcomeName(copied));
    discs->results.push_back(line);
}

// Extract: an .iso's path, the case's name -> what the reader found, and
// in *copied what its copy gave and in *sink the bytes it wrote.
CdBootImage Extract(const fs::path& iso, const std::string& name, CdImageOutcome* copied, BytesSink* sink) {
    FileSource source(iso);
    const CdBootImage found = FindCdBootImage(source);
    *copied = CopyCdBootImage(source, found, *sink);
    AddResult(name, found, *copied);
    return found;
}

// ---------------------------------------------------------------------------
// The images xorriso put in come out whole, at the place xorriso names.

struct GoodCase {
    const char* name;
    MadeIso Discs::*iso;
    CdImageKind kind;
    std::uint64_t bytes;  // the image's length: all of the image put in, or its partitions' part
};

void PrintTo(const GoodCase& c, std::ostream* out) { *out << c.name; }

class Extraction : public testing::TestWithParam<GoodCase> {};

TEST_P(Extraction, GivesTheImagePutInByteForByte) {
    const GoodCase& c = GetParam();
    const MadeIso& made = discs->*c.iso;
    CdImageOutcome copied;
    BytesSink sink;
    const CdBootImage found = Extract(made.iso, c.name, &copied, &sink);
    ASSERT_EQ(CdImageOutcomeName(found.outcome), std::string("Found"));
    EXPECT_EQ(found.kind, c.kind);
    EXPECT_EQ(found.offset, made.places.image_sector * layout::SECTOR_BYTES);
    EXPECT_EQ(found.bytes, c.bytes);
    EXPECT_EQ(CdImageOutcomeName(copied), std::string("Copied"));
    const Bytes expected(made.image.begin(), made.image.begin() + static_cast<std::ptrdiff_t>(c.bytes));
    EXPECT_EQ(first_difference(sink.bytes, expected), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cd, Extraction,
    testing::Values(GoodCase{"floppy_1200", &Discs::floppy_1200, CdImageKind::Floppy, 1228800},
                    GoodCase{"floppy_1440", &Discs::floppy_1440, CdImageKind::Floppy, 1474560},
                    GoodCase{"floppy_2880", &Discs::floppy_2880, CdImageKind::Floppy, 2949120},
                    GoodCase{"disk_partition_to_the_end", &Discs::disk_whole, CdImageKind::HardDisk, 6 * kMiB},
                    GoodCase{"disk_partition_short_of_the_end", &Discs::disk_short, CdImageKind::HardDisk,
                             5 * kMiB}),
    [](const testing::TestParamInfo<GoodCase>& info) { return std::string(info.param.name); });

TEST(FreeDosCd, GivesTheFixtureByteForByte) {
    if (!discs->freedos)
        GTEST_SKIP() << "no FreeDOS fixture at /work/shared/fixtures/freedos-1440.img or ../shared/fixtures";
    CdImageOutcome copied;
    BytesSink sink;
    const CdBootImage found = Extract(discs->freedos->iso, "freedos_1440", &copied, &sink);
    ASSERT_EQ(CdImageOutcomeName(found.outcome), std::string("Found"));
    EXPECT_EQ(found.kind, CdImageKind::Floppy);
    EXPECT_EQ(CdImageOutcomeName(copied), std::string("Copied"));
    EXPECT_EQ(first_difference(sink.bytes, discs->freedos->image), "");
}

TEST(NoEmulationCd, IsRefusedWithItsOwnOutcome) {
    CdImageOutcome copied;
    BytesSink sink;
    const CdBootImage found = Extract(discs->no_emulation.iso, "no_emulation", &copied, &sink);
    EXPECT_EQ(CdImageOutcomeName(found.outcome), std::string("NoEmulation"));
    EXPECT_EQ(found.kind, CdImageKind::None);
    EXPECT_EQ(CdImageOutcomeName(copied), std::string("NoEmulation"));
    EXPECT_TRUE(sink.bytes.empty());
}

// ---------------------------------------------------------------------------
// Copies of good ISOs with bytes patched: each refused with its cause, or
// (where the patch leaves a sound catalog) the image the patch describes.

// Where a patch finds the structures of the .iso it patches.
struct Places {
    std::size_t catalog;  // the boot catalog's first byte
    std::size_t image;    // the boot image's first byte
    std::size_t partition;  // the image's first partition entry
};
using Patch = void (*)(Bytes& iso, const Places& at);

struct DamageCase {
    const char* name;
    MadeIso Discs::*iso;
    Patch patch;
    CdImageOutcome expected;
};

constexpr std::size_t kPrimary = layout::PRIMARY_DESCRIPTOR_SECTOR * layout::SECTOR_BYTES;
constexpr std::size_t kBootRecord = layout::BOOT_RECORD_SECTOR * layout::SECTOR_BYTES;
constexpr std::uint32_t kDisk4GbSectors = 1u << 23;

std::uint32_t SectorsOf(const Bytes& iso) { return static_cast<std::uint32_t>(iso.size() / layout::SECTOR_BYTES); }
std::uint32_t DiskSectorsFrom(const Bytes& iso, std::size_t at) {
    return static_cast<std::uint32_t>((iso.size() - at) / layout::DISK_SECTOR_BYTES);
}
void SetCatalogSector(Bytes& iso, std::uint32_t sector) { put_le32(iso, kBootRecord + layout::BOOT_CATALOG_SECTOR_AT, sector); }
void SetLoadSector(Bytes& iso, const Places& at, std::uint32_t sector) {
    put_le32(iso, at.catalog + layout::DEFAULT_ENTRY_AT + layout::ENTRY_LOAD_SECTOR_AT, sector);
}
void SetMedia(Bytes& iso, const Places& at, unsigned char media) {
    iso.at(at.catalog + layout::DEFAULT_ENTRY_AT + layout::ENTRY_MEDIA_AT) = media;
}
void SetPartition(Bytes& iso, const Places& at, std::uint32_t first, std::uint32_t sectors) {
    put_le32(iso, at.partition + layout::PARTITION_FIRST_AT, first);
    put_le32(iso, at.partition + layout::PARTITION_SECTORS_AT, sectors);
}

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

class DamagedCd : public testing::TestWithParam<DamageCase> {};

// Patched: a made .iso, a patch, a name -> the patched copy's path.
fs::path Patched(const MadeIso& made, Patch patch, const std::string& name) {
    Bytes iso = testing_support::read_bytes(made.iso);
    const std::size_t image = made.places.image_sector * layout::SECTOR_BYTES;
    patch(iso, Places{made.places.catalog_sector * layout::SECTOR_BYTES, image, image + layout::MBR_PARTITIONS_AT});
    const fs::path copy = discs->dir.path() / (name + ".patched.iso");
    testing_support::write_bytes(copy, iso);
    return copy;
}

TEST_P(DamagedCd, IsRefusedWithItsCause) {
    const DamageCase& c = GetParam();
    CdImageOutcome copied;
    BytesSink sink;
    const CdBootImage found = Extract(Patched(discs->*c.iso, c.patch, c.name), c.name, &copied, &sink);
    EXPECT_EQ(CdImageOutcomeName(found.outcome), std::string(CdImageOutcomeName(c.expected)));
    EXPECT_EQ(found.kind, CdImageKind::None);
    EXPECT_EQ(CdImageOutcomeName(copied), std::string(CdImageOutcomeName(c.expected)));
    EXPECT_TRUE(sink.bytes.empty()) << "a refused image wrote " << sink.bytes.size() << " bytes";
}

using O = CdImageOutcome;
const DamageCase kDamage[] = {
    // The volume descriptors.
    {"primary_identifier", &Discs::floppy_1440, [](Bytes& iso, const Places&) { iso.at(kPrimary + 1) = 'X'; },
     O::NotIso9660},
    {"primary_block_size_512", &Discs::floppy_1440,
     [](Bytes& iso, const Places&) {
         iso.at(kPrimary + layout::PRIMARY_BLOCK_SIZE_AT) = 0x00;
         iso.at(kPrimary + layout::PRIMARY_BLOCK_SIZE_AT + 1) = 0x02;
     },
     O::NotIso9660},
    {"file_cut_in_the_primary", &Discs::floppy_1440, [](Bytes& iso, const Places&) { iso.resize(kPrimary + 100); },
     O::NotIso9660},
    {"file_cut_before_the_boot_record", &Discs::floppy_1440, [](Bytes& iso, const Places&) { iso.resize(kBootRecord); },
     O::NoBootRecord},
    {"boot_record_identifier", &Discs::floppy_1440,
     [](Bytes& iso, const Places&) { iso.at(kBootRecord + layout::BOOT_SYSTEM_ID_AT) = 'X'; }, O::NoBootRecord},
    {"terminator_at_17", &Discs::floppy_1440, [](Bytes& iso, const Places&) { iso.at(kBootRecord) = 0xFF; },
     O::NoBootRecord},
    // The catalog's place.
    {"catalog_just_past_the_file", &Discs::floppy_1440,
     [](Bytes& iso, const Places&) { SetCatalogSector(iso, SectorsOf(iso)); }, O::CatalogPastFile},
    {"catalog_at_sector_2p32_minus_1", &Discs::floppy_1440,
     [](Bytes& iso, const Places&) { SetCatalogSector(iso, 0xFFFFFFFF); }, O::CatalogPastFile},
    {"file_cut_in_the_catalog", &Discs::floppy_1440, [](Bytes& iso, const Places& at) { iso.resize(at.catalog + 40); },
     O::CatalogPastFile},
    {"catalog_at_the_boot_record", &Discs::floppy_1440,
     [](Bytes& iso, const Places&) { SetCatalogSector(iso, layout::BOOT_RECORD_SECTOR); }, O::BadValidationKey},
    // The validation entry.
    {"validation_header_id", &Discs::floppy_1440, [](Bytes& iso, const Places& at) { iso.at(at.catalog) = 0x00; },
     O::BadValidationKey},
    {"validation_key_55_AB", &Discs::floppy_1440,
     [](Bytes& iso, const Places& at) { iso.at(at.catalog + layout::VALIDATION_KEY_AT + 1) = 0xAB; },
     O::BadValidationKey},
    {"validation_checksum", &Discs::floppy_1440,
     [](Bytes& iso, const Places& at) { iso.at(at.catalog + layout::VALIDATION_ID_STRING_AT) ^= 0x01; },
     O::BadValidationChecksum},
    {"platform_efi", &Discs::floppy_1440,
     [](Bytes& iso, const Places& at) {
         iso.at(at.catalog + layout::VALIDATION_PLATFORM_AT) = 0xEF;
         fix_validation_checksum(iso, at.catalog);
     },
     O::OtherPlatform},
    // The default entry.
    {"entry_not_bootable", &Discs::floppy_1440,
     [](Bytes& iso, const Places& at) { iso.at(at.catalog + layout::DEFAULT_ENTRY_AT) = 0x00; }, O::NotBootable},
    {"media_type_5", &Discs::floppy_1440, [](Bytes& iso, const Places& at) { SetMedia(iso, at, 5); }, O::UnknownMedia},
    {"media_type_15", &Discs::floppy_1440, [](Bytes& iso, const Places& at) { SetMedia(iso, at, 15); },
     O::UnknownMedia},
    {"media_no_emulation", &Discs::floppy_1440, [](Bytes& iso, const Places& at) { SetMedia(iso, at, 0); },
     O::NoEmulation},
    {"load_sector_just_past_the_file", &Discs::floppy_1440,
     [](Bytes& iso, const Places& at) { SetLoadSector(iso, at, SectorsOf(iso)); }, O::ImagePastFile},
    {"load_sector_2p32_minus_1", &Discs::floppy_1440,
     [](Bytes& iso, const Places& at) { SetLoadSector(iso, at, 0xFFFFFFFF); }, O::ImagePastFile},
    {"floppy_one_byte_short", &Discs::floppy_1440,
     [](Bytes& iso, const Places& at) { iso.resize(at.image + 1474560 - 1); }, O::ImagePastFile},
    {"media_2880_over_a_1440_image", &Discs::floppy_1440, [](Bytes& iso, const Places& at) { SetMedia(iso, at, 3); },
     O::ImagePastFile},
    {"load_sector_at_the_catalog", &Discs::floppy_1440,
     [](Bytes& iso, const Places& at) { SetLoadSector(iso, at, static_cast<std::uint32_t>(at.catalog / 2048)); },
     O::ImageOverCatalog},
    {"load_sector_over_the_descriptors", &Discs::floppy_1440,
     [](Bytes& iso, const Places& at) { SetLoadSector(iso, at, 1); }, O::ImageOverCatalog},
    // A hard-disk image's master boot record.
    {"disk_cut_in_its_mbr", &Discs::disk_whole, [](Bytes& iso, const Places& at) { iso.resize(at.image + 511); },
     O::ImagePastFile},
    {"disk_signature", &Discs::disk_whole,
     [](Bytes& iso, const Places& at) { iso.at(at.image + layout::MBR_SIGNATURE_AT + 1) = 0x00; }, O::DiskNoSignature},
    {"disk_without_partitions", &Discs::disk_whole,
     [](Bytes& iso, const Places& at) {
         std::fill_n(iso.begin() + static_cast<std::ptrdiff_t>(at.partition), 64, 0);
     },
     O::DiskNoPartition},
    {"disk_partition_type_0", &Discs::disk_whole,
     [](Bytes& iso, const Places& at) { iso.at(at.partition + layout::PARTITION_TYPE_AT) = 0; }, O::DiskNoPartition},
    {"disk_partition_of_0_sectors", &Discs::disk_whole,
     [](Bytes& iso, const Places& at) { SetPartition(iso, at, 2048, 0); }, O::DiskNoPartition},
    {"disk_partition_one_sector_past_the_file", &Discs::disk_whole,
     [](Bytes& iso, const Places& at) { SetPartition(iso, at, 2048, DiskSectorsFrom(iso, at.image) - 2048 + 1); },
     O::DiskPartitionPastFile},
    {"disk_ending_1_sector_under_4gb", &Discs::disk_whole,
     [](Bytes& iso, const Places& at) { SetPartition(iso, at, 2048, kDisk4GbSectors - 2048 - 1); },
     O::DiskPartitionPastFile},
    {"disk_ending_at_4gb", &Discs::disk_whole,
     [](Bytes& iso, const Places& at) { SetPartition(iso, at, 2048, kDisk4GbSectors - 2048); }, O::DiskTooLarge},
    {"disk_partition_2p32_minus_1_twice", &Discs::disk_whole,
     [](Bytes& iso, const Places& at) { SetPartition(iso, at, 0xFFFFFFFF, 0xFFFFFFFF); }, O::DiskTooLarge},
};

INSTANTIATE_TEST_SUITE_P(Cd, DamagedCd, testing::ValuesIn(kDamage),
                         [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// Patches that leave a sound catalog give the image they describe.
TEST(PatchedCd, MediaFlagBitsKeepTheFloppy) {
    const MadeIso& made = discs->floppy_1440;
    CdImageOutcome copied;
    BytesSink sink;
    const fs::path iso =
        Patched(made, [](Bytes& iso, const Places& at) { SetMedia(iso, at, 0x40 | layout::MEDIA_FLOPPY_1440K); },
                "media_1440_with_flag_bits");
    const CdBootImage found = Extract(iso, "media_1440_with_flag_bits", &copied, &sink);
    EXPECT_EQ(CdImageOutcomeName(copied), std::string("Copied"));
    EXPECT_EQ(found.bytes, 1474560u);
    EXPECT_EQ(first_difference(sink.bytes, made.image), "");
}

TEST(PatchedCd, TheHighestPartitionEndSizesTheDisk) {
    // The short disk's partition ends at 5 MB; a second entry from 5 MB to
    // the file's end at 6 MB, listed last, makes the whole file the disk.
    const MadeIso& made = discs->disk_short;
    const Patch second = [](Bytes& bytes, const Places& at) {
        const std::size_t entry = at.partition + layout::MBR_PARTITION_BYTES;
        bytes.at(entry + layout::PARTITION_TYPE_AT) = 0x83;
        put_le32(bytes, entry + layout::PARTITION_FIRST_AT, 10240);
        put_le32(bytes, entry + layout::PARTITION_SECTORS_AT, 2048);
    };
    Bytes expected = made.image;
    second(expected, Places{0, 0, layout::MBR_PARTITIONS_AT});
    CdImageOutcome copied;
    BytesSink sink;
    const CdBootImage found = Extract(Patched(made, second, "disk_second_partition_ends_last"),
                                      "disk_second_partition_ends_last", &copied, &sink);
    EXPECT_EQ(CdImageOutcomeName(copied), std::string("Copied"));
    EXPECT_EQ(found.bytes, 6 * kMiB);
    EXPECT_EQ(first_difference(sink.bytes, expected), "");
}

// ---------------------------------------------------------------------------
// The source and the sink: what is read, and failures of either.

TEST(CdReads, FindReadsOnlyTheDescriptorsTheCatalogAndTheMbr) {
    FileSource source(discs->disk_whole.iso);
    const CdBootImage found = FindCdBootImage(source);
    ASSERT_EQ(found.outcome, CdImageOutcome::Found);
    EXPECT_EQ(source.reads, 4);
    EXPECT_EQ(source.bytes_read, 2 * layout::SECTOR_BYTES + layout::CATALOG_READ_BYTES + layout::MBR_BYTES);
}

TEST(CdReads, CopyReadsTheImageOnceInPiecesOfAtMostOneMegabyte) {
    FileSource source(discs->disk_whole.iso);
    const CdBootImage found = FindCdBootImage(source);
    source.reads = 0;
    source.bytes_read = 0;
    source.largest_read = 0;
    BytesSink sink;
    ASSERT_EQ(CopyCdBootImage(source, found, sink), CdImageOutcome::Copied);
    EXPECT_EQ(source.bytes_read, 6 * kMiB);
    EXPECT_EQ(source.largest_read, kMiB);
    EXPECT_EQ(sink.writes, 6);
}

TEST(CdReads, EachFailedReadOfTheFindIsReadFailed) {
    for (int failing = 1; failing <= 4; ++failing) {
        FileSource source(discs->disk_whole.iso);
        source.fail_at = failing;
        EXPECT_EQ(CdImageOutcomeName(FindCdBootImage(source).outcome), std::string("ReadFailed"))
            << "read " << failing;
    }
}

TEST(CdReads, AFailedReadOrWriteOfTheCopyStopsIt) {
    FileSource source(discs->disk_whole.iso);
    const CdBootImage found = FindCdBootImage(source);
    source.fail_at = source.reads + 3;
    BytesSink kept;
    EXPECT_EQ(CopyCdBootImage(source, found, kept), CdImageOutcome::ReadFailed);
    EXPECT_EQ(kept.bytes.size(), 2 * kMiB);

    FileSource again(discs->disk_whole.iso);
    BytesSink failing;
    failing.fail_at = 2;
    EXPECT_EQ(CopyCdBootImage(again, found, failing), CdImageOutcome::WriteFailed);
    const Bytes first(discs->disk_whole.image.begin(), discs->disk_whole.image.begin() + kMiB);
    EXPECT_EQ(first_difference(failing.bytes, first), "");
}

TEST(CdReads, CopyTakesOnlyAFoundImageThatLiesInTheSource) {
    FileSource source(discs->floppy_1440.iso);
    BytesSink sink;
    CdBootImage refused;
    refused.outcome = CdImageOutcome::NoEmulation;
    EXPECT_EQ(CopyCdBootImage(source, refused, sink), CdImageOutcome::NoEmulation);
    CdBootImage outside = FindCdBootImage(source);
    outside.offset = source.Size() - outside.bytes + 1;
    EXPECT_EQ(CopyCdBootImage(source, outside, sink), CdImageOutcome::ImagePastFile);
    outside.offset = ~std::uint64_t{0};
    EXPECT_EQ(CopyCdBootImage(source, outside, sink), CdImageOutcome::ImagePastFile);
    EXPECT_EQ(sink.writes, 0);
}

// Random bytes written over the structures the reader reads (the two
// descriptors, the catalog's entries, the disk's master boot record) of
// good ISOs: whatever the reader makes of them, it reads inside the file
// only (the source throws otherwise; the sanitizers watch its memory) and
// a found image lies inside the file.
TEST(RandomlyDamagedCd, NeverReadsOrFindsPastTheFile) {
    std::mt19937 random(30);
    for (const MadeIso* made : {&discs->floppy_1440, &discs->disk_whole}) {
        Bytes iso = testing_support::read_bytes(made->iso);
        const std::size_t catalog = made->places.catalog_sector * layout::SECTOR_BYTES;
        const std::size_t image = made->places.image_sector * layout::SECTOR_BYTES;
        const std::pair<std::size_t, std::size_t> targets[] = {
            {kPrimary, 256}, {kBootRecord, 80}, {catalog, layout::CATALOG_READ_BYTES}, {image, layout::MBR_BYTES}};
        int found = 0;
        for (int round = 0; round < 2000; ++round) {
            std::vector<std::pair<std::size_t, unsigned char>> changed;  // each byte's place and good value
            for (int change = 1 + static_cast<int>(random() % 4); change > 0; --change) {
                const auto& [at, length] = targets[random() % 4];
                const std::size_t place = at + random() % length;
                changed.emplace_back(place, iso[place]);
                iso[place] = static_cast<unsigned char>(random());
            }
            // Now and then the file cut short as well.
            const std::size_t size = random() % 8 == 0 ? random() % iso.size() : iso.size();
            BytesSource source(iso, size);
            const CdBootImage result = FindCdBootImage(source);
            for (auto back = changed.rbegin(); back != changed.rend(); ++back) iso[back->first] = back->second;
            if (result.outcome != CdImageOutcome::Found) continue;
            ++found;
            ASSERT_LE(result.offset + result.bytes, size) << "round " << round << " of " << made->iso;
            ASSERT_NE(result.kind, CdImageKind::None);
        }
        discs->results.push_back("random damage to " + made->iso.filename().string() + ": 2000 rounds, " +
                                 std::to_string(found) + " still found, all inside the file");
    }
}

}  // namespace
