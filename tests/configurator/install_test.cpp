// The install as one call (install.h) over doubles of the device layer and
// the builder (install_doubles.h): what it checks before it writes, that a
// refusal leaves all three files byte for byte as they were, and that a disk
// not holding what the file system shows fails the run, names the sector and
// puts the files back. The real program on real volumes: linux_disk_test.cpp
// and install_checks_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>

#include "install.h"
#include "cause_lines.h"
#include "check.h"
#include "configure_steps.h"
#include "file_access.h"
#include "held_file.h"
#include "install_doubles.h"
#include "layout.h"
#include "path_normalise.h"
#include "read_only.h"
#include "work_dir.h"

using namespace testing_support;
namespace fs = std::filesystem;
namespace doubles = install_doubles;

namespace {

constexpr std::uint32_t LOADER_AT = 1000;
constexpr std::uint32_t IMAGE_AT = 5000;
// The loader's size in sectors, and in the texts the install prints.
constexpr std::uint32_t LOADER_SECTORS = layout::LOADER_SIZE / layout::SECTOR_SIZE;
const std::string loader_sectors = std::to_string(LOADER_SECTORS);
const std::string loader_bytes = std::to_string(layout::LOADER_SIZE);

// How the install prints a path.
std::string shown(const std::string& path) {
    std::string text;
    make_absolute(path.c_str(), text);
    to_slashes(text);
    fold_case(text);
    return text;
}

class Install : public testing::Test {
public:
    void SetUp() override {
        doubles::reset();
        image = dir.make_image("floppy.img", layout::IMAGE_SIZE_1440K);
        doubles::files["loader.dsk"] = doubles::listed_at(dir.loader(), LOADER_AT);
        doubles::files["floppy.img"] = doubles::listed_at(image, IMAGE_AT);
        request.stage1 = dir.stage1();
        request.stage2 = dir.loader();
        request.image = image;
        request.image_given = true;
    }

    InstallResult run() {
        before.clear();
        for (const std::string& path : {request.stage1, request.stage2, request.image})
            before.push_back(fs::is_regular_file(path) ? read_bytes(path) : Bytes{});
        report = Report();
        return run_install(request, report);
    }
    std::string out() const { return report.text(Stream::out); }
    // The three files hold what they held before the run.
    void expect_unchanged() const {
        const std::string paths[] = {request.stage1, request.stage2, request.image};
        for (int i = 0; i < 3; ++i)
            if (fs::is_regular_file(paths[i])) EXPECT_EQ(read_bytes(paths[i]), before[i]) << paths[i];
    }
    // Fills "{1}", "{2}", "{i}" with the printed paths.
    std::string fill(std::string text) const {
        for (auto [key, path] : {std::pair{"{1}", request.stage1}, {"{2}", request.stage2}, {"{i}", request.image}})
            for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, 3, shown(path));
        return text;
    }

    // The boot files writable in a run without privileges (read_only.h runs
    // it so where the tests run as root).
    void writable_by_all() const {
        for (const std::string& path : {request.stage1, request.stage2, image})
            fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::add);
        fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add);
    }

    WorkDir dir;
    std::string image;
    InstallRequest request;
    Report report;
    std::vector<Bytes> before;
};

}  // namespace

TEST_F(Install, WritesBothFilesAndVerifiesEverySector) {
    const InstallResult result = run();
    ASSERT_EQ(result.status, InstallStatus::done) << out();
    const Bytes image_bytes = read_bytes(request.image);
    const std::uint32_t crc = crc32_of(image_bytes.data(), image_bytes.size());
    char crc_line[64];
    std::snprintf(crc_line, sizeof crc_line, "image check: CRC-32 %08X stored\n", static_cast<unsigned>(crc));
    EXPECT_EQ(out(), fill("Your Command Parameters Are :\n-d: (hd0,0)\n-1: {1}\n-2: {2}\n-i: {i}\n"
                          "stage1(1000)\n version=0.1\n boot_drive=ff\n force_lba=1\n stage2_address=0x8000\n"
                          " stage2_sector=1000\n stage2_segment=0x800\n"
                          "stage2(1000+" + loader_sectors + ")\ndisk image(5000+2880)\ndisk image size 1440k\n" +
                          std::string(crc_line) + "verified " + loader_sectors +
                          " sectors of the loader and 2880 of the image on the disk\n"));
    EXPECT_EQ(report.text(Stream::err), "");
    const Bytes stage1 = read_bytes(request.stage1), loader = read_bytes(request.stage2);
    EXPECT_EQ(le(stage1, layout::STAGE1_STAGE2_SECTOR, 4), LOADER_AT);
    EXPECT_EQ(le(loader, layout::BLOCKLIST_FIRST_SLOT, 4), LOADER_AT + 1);
    EXPECT_EQ(le(loader, layout::IMAGE_TABLE, 4), IMAGE_AT);
    EXPECT_EQ(le(loader, layout::IMAGE_TABLE + 4 * 2879, 4), IMAGE_AT + 2879);
    EXPECT_EQ(le(loader, layout::IMAGE_TABLE + 4 * 2880, 4), 0u);
    // The image check: the flag on and the CRC of the image's bytes.
    EXPECT_EQ(loader.at(layout::IMAGE_CHECK_FLAG), layout::IMAGE_CHECK_ON);
    EXPECT_EQ(le(loader, layout::IMAGE_CHECK_CRC, 4), crc);
    EXPECT_EQ(read_bytes(request.image), before[2]) << "the image is only read";
    // Both written files were handed to the system before the read-back.
    ASSERT_EQ(doubles::flushed.size(), 2u);
    EXPECT_NE(doubles::flushed[0].find("loader.dsk"), std::string::npos);
    EXPECT_NE(doubles::flushed[1].find("stage1.bin"), std::string::npos);
}

namespace {

// A hard-disk image of `sectors` sectors: a master boot record with one
// partition from sector 2048 to the end, its CHS values those of 16 heads
// of 63 sectors, and bytes that differ from sector to sector.
Bytes hard_disk_image(std::uint32_t sectors) {
    Bytes image(static_cast<std::size_t>(sectors) * 512);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 7 + (i >> 9));
    std::fill(image.begin(), image.begin() + 512, 0);
    auto chs = [&](std::size_t at, std::uint32_t lba) {
        image[at] = static_cast<unsigned char>((lba / 63) % 16);
        image[at + 1] = static_cast<unsigned char>((lba % 63 + 1) | ((lba / 1008) >> 2 & 0xc0));
        image[at + 2] = static_cast<unsigned char>(lba / 1008);
    };
    image[446 + 4] = 0x06;
    chs(446 + 1, 2048);
    chs(446 + 5, sectors - 1);
    for (int k = 0; k < 4; ++k) {
        image[446 + 8 + k] = static_cast<unsigned char>(2048u >> (8 * k));
        image[446 + 12 + k] = static_cast<unsigned char>((sectors - 2048) >> (8 * k));
    }
    image[510] = 0x55;
    image[511] = 0xaa;
    return image;
}

}  // namespace

// A hard-disk image in pieces: the run list of its merged runs, the kind
// and geometry, its size in sectors and the CRC over all of it; every sector
// proved on the disk.
TEST_F(Install, HardDiskImageInPiecesGetsItsRunListGeometryAndCheck) {
    constexpr std::uint32_t sectors = 20 * 2048;  // 20 MB: 40 cylinders of 16 x 63
    const Bytes image_bytes = hard_disk_image(sectors);
    write_bytes(image, image_bytes);
    doubles::files["floppy.img"] = doubles::listed_at(image, IMAGE_AT);
    // Two runs that meet, one apart, and a whole last cluster past the end.
    doubles::files["floppy.img"].listed.runs = {{IMAGE_AT, 10000}, {IMAGE_AT + 10000, 20000}, {90000, 10968}};
    const InstallResult result = run();
    ASSERT_EQ(result.status, InstallStatus::done) << out();
    const std::uint32_t crc = crc32_of(image_bytes.data(), image_bytes.size());
    char crc_line[64];
    std::snprintf(crc_line, sizeof crc_line, "image check: CRC-32 %08X stored\n", static_cast<unsigned>(crc));
    EXPECT_NE(out().find("disk image(5000+30000,90000+10960)\ndisk image size 20480k\n"
                         "hard-disk image: 40960 sectors as 40 cylinders, 16 heads, 63 sectors a track\n" +
                         std::string(crc_line) + "verified " + loader_sectors +
                         " sectors of the loader and 40960 of the image on the disk\n"),
              std::string::npos)
        << out();
    const Bytes loader = read_bytes(request.stage2);
    EXPECT_EQ(loader.at(layout::GEOMETRY_SIZE_FLAG), layout::HARD_DISK_FLAG);
    EXPECT_EQ(le(loader, layout::GEOMETRY_TOTAL_SECTORS, 2), 0u);
    EXPECT_EQ(le(loader, layout::GEOMETRY_SECTORS_PER_TRACK, 1), 63u);
    EXPECT_EQ(le(loader, layout::GEOMETRY_CYLINDERS, 2), 40u);
    EXPECT_EQ(le(loader, layout::GEOMETRY_HEADS, 1), 16u);
    EXPECT_EQ(le(loader, layout::IMAGE_SECTORS_AT, 4), sectors);
    const std::uint32_t list[] = {IMAGE_AT, 30000, 90000, 10960, 0, 0};
    for (std::size_t i = 0; i < std::size(list); ++i)
        EXPECT_EQ(le(loader, layout::RUN_LIST + 4 * i, 4), list[i]) << "run list word " << i;
    EXPECT_EQ(loader.at(layout::IMAGE_CHECK_FLAG), layout::IMAGE_CHECK_ON);
    EXPECT_EQ(le(loader, layout::IMAGE_CHECK_CRC, 4), crc);
    EXPECT_EQ(read_bytes(request.image), image_bytes) << "the image is only read";
}

// `zentrix -c` on a hard-disk install: intact; the image moved (listed
// elsewhere, the disk holding its bytes there); its bytes changed in place.
TEST_F(Install, CheckOfAHardDiskInstallTellsIntactMovedAndChanged) {
    Bytes image_bytes = hard_disk_image(8192);
    write_bytes(image, image_bytes);
    doubles::files["floppy.img"] = doubles::listed_at(image, IMAGE_AT);
    doubles::files["floppy.img"].listed.runs = {{IMAGE_AT, 4000}, {70000, 4192}};
    ASSERT_EQ(run().status, InstallStatus::done) << out();
    auto check = [&] {
        Report lines;
        const CheckResult result = run_check(request, lines);
        return std::make_pair(result.intact, lines.text(Stream::out));
    };
    const auto [intact, text] = check();
    EXPECT_TRUE(intact) << text;
    EXPECT_NE(text.find(fill("hard-disk image {i}: intact\n")), std::string::npos) << text;

    doubles::files["floppy.img"].listed.runs = {{IMAGE_AT, 4000}, {80000, 4192}};
    const auto [moved_intact, moved] = check();
    EXPECT_FALSE(moved_intact);
    EXPECT_NE(moved.find(fill("hard-disk image {i}: moved since the install\n")), std::string::npos) << moved;

    doubles::files["floppy.img"].listed.runs = {{IMAGE_AT, 4000}, {70000, 4192}};
    image_bytes[600000] ^= 0xff;
    write_bytes(image, image_bytes);
    const auto [changed_intact, changed] = check();
    EXPECT_FALSE(changed_intact);
    EXPECT_NE(changed.find(fill("hard-disk image {i}: changed since the install")), std::string::npos) << changed;
}

// A sector of a hard-disk image that the disk holds otherwise is found by
// the read-back in pieces, named, and the boot files put back.
TEST_F(Install, HardDiskImageSectorDifferingOnTheDiskUndoesTheRun) {
    write_bytes(image, hard_disk_image(4096));
    doubles::files["floppy.img"] = doubles::listed_at(image, IMAGE_AT);
    doubles::stale_sectors[IMAGE_AT + 3000] = std::vector<unsigned char>(512, 0xee);
    EXPECT_EQ(run().status, InstallStatus::undone) << out();
    EXPECT_NE(out().find(fill("the disk does not hold what the file system shows: the hard-disk image {i} differs at "
                              "sector 8000\n")),
              std::string::npos)
        << out();
    expect_unchanged();
}

// In more pieces than the run list holds: refused before anything is
// written, with the count; a floppy's table is listed sector by sector and
// takes any number of pieces.
TEST_F(Install, HardDiskImageInTooManyPiecesIsRefused) {
    write_bytes(image, hard_disk_image(4096));
    doubles::files["floppy.img"] = doubles::listed_at(image, IMAGE_AT);
    std::vector<SectorRun> runs;
    for (std::uint32_t i = 0; i < 4096; ++i) runs.push_back({IMAGE_AT + 2 * i, 1});
    doubles::files["floppy.img"].listed.runs = runs;
    const InstallResult result = run();
    EXPECT_EQ(result.status, InstallStatus::refused) << out();
    const std::string tail = "the hard-disk image lies in 4096 pieces on its volume, more than the 2879 the loader "
                             "can list; defragment the volume or copy the file anew, then run the install again\n"
                             "configuring disk image failed\n";
    ASSERT_GE(out().size(), tail.size()) << out();
    EXPECT_EQ(out().substr(out().size() - tail.size()), tail) << out();
    EXPECT_EQ(out().find("stage1("), std::string::npos) << "refused before any patch: " << out();
    EXPECT_TRUE(doubles::flushed.empty());
    expect_unchanged();

    doubles::files["floppy.img"] = doubles::listed_at(dir.make_image("floppy.img", layout::IMAGE_SIZE_1440K), IMAGE_AT);
    runs.resize(2880);
    doubles::files["floppy.img"].listed.runs = runs;
    EXPECT_EQ(run().status, InstallStatus::done) << out();
}

// A whole last cluster is listed; only the sectors holding the file are
// used, and the slack past the file's end plays no part in the proof.
TEST_F(Install, UsesOnlyTheSectorsThatHoldTheFile) {
    doubles::files["loader.dsk"].listed.runs = {{LOADER_AT, 30}, {3000, 32}};
    doubles::stale_sectors[3000 + LOADER_SECTORS - 30] = std::vector<unsigned char>(512, 0xee);  // past the loader's last sector
    request.image_given = false;
    ASSERT_EQ(run().status, InstallStatus::done) << out();
    EXPECT_NE(out().find("stage2(1000+30,3000+" + std::to_string(LOADER_SECTORS - 30) + ")\n"), std::string::npos)
        << out();
    EXPECT_NE(out().find("verified " + loader_sectors + " sectors of the loader on the disk\n" +
                         cause::NO_IMAGE_INSTALLED + "\n"),
              std::string::npos)
        << out();
    EXPECT_EQ(out().find("-i: (null)\n"), out().find("-i:")) << out();
}

namespace {

struct Refusal {
    const char* name;
    std::function<void(Install&)> arrange;
    std::string lines;  // the run's last lines; {1} {2} {i} are the printed paths
};

class Refusals : public Install, public testing::WithParamInterface<Refusal> {};

std::uint32_t run_count(std::uint64_t bytes) { return static_cast<std::uint32_t>((bytes + 511) / 512); }

}  // namespace

TEST_P(Refusals, SayWhyAndWriteNothing) {
    GetParam().arrange(*this);
    const InstallResult result = run();
    EXPECT_EQ(result.status, InstallStatus::refused) << out();
    const std::string tail = fill(GetParam().lines);
    ASSERT_GE(out().size(), tail.size()) << out();
    EXPECT_EQ(out().substr(out().size() - tail.size()), tail) << out();
    EXPECT_FALSE(result.reason.empty());
    EXPECT_EQ(out().find("verified"), std::string::npos) << out();
    EXPECT_TRUE(doubles::flushed.empty());
    expect_unchanged();
}

INSTANTIATE_TEST_SUITE_P(
    BadInputs, Refusals,
    testing::Values(
        Refusal{"image_given_as_loader", [](Install& t) { t.request.stage2 = t.image; },
                "the loader and the floppy image must be different files, but both name {i}\n"
                "configuring disk image failed\n"},
        Refusal{"image_given_as_loader_without_image",
                [](Install& t) {
                    t.request.stage2 = t.image;
                    t.request.image_given = false;
                },
                "the loader {2} is 1474560 bytes, not the " + loader_bytes + " bytes of this loader\nconfiguring stage2 failed\n"},
        Refusal{"image_given_as_boot_record", [](Install& t) { t.request.stage1 = t.image; },
                "the boot record and the floppy image must be different files, but both name {i}\n"
                "configuring disk image failed\n"},
        Refusal{"image_given_as_boot_record_without_image",
                [](Install& t) {
                    t.request.stage1 = t.image;
                    t.request.image_given = false;
                },
                "the boot record {1} is 1474560 bytes, not one sector of 512\nconfiguring stage1 failed\n"},
        Refusal{"loader_given_twice", [](Install& t) { t.request.stage1 = t.request.stage2; },
                "the boot record and the loader must be different files, but both name {2}\n"
                "configuring stage2 failed\n"},
        // Told apart by identity, not by the text of the path.
        Refusal{"image_a_hard_link_to_the_loader",
                [](Install& t) {
                    const fs::path link = t.dir.path() / "other.img";
                    fs::create_hard_link(t.request.stage2, link);
                    t.request.image = link.string();
                },
                "the loader and the floppy image must be different files, but both name {i}\n"
                "configuring disk image failed\n"},
        Refusal{"loader_of_random_bytes",
                [](Install& t) {
                    Bytes noise(layout::LOADER_SIZE);
                    std::uint32_t x = 12345;
                    for (auto& b : noise) b = static_cast<unsigned char>((x = x * 1103515245 + 12345) >> 16);
                    write_bytes(t.request.stage2, noise);
                },
                "the loader {2} does not carry its signature \"INITPQVF\" at 0x200\nconfiguring stage2 failed\n"},
        Refusal{"loader_cut_short",
                [](Install& t) {
                    Bytes loader = read_bytes(t.request.stage2);
                    loader.resize(20000);
                    write_bytes(t.request.stage2, loader);
                },
                "the loader {2} is 20000 bytes, not the " + loader_bytes + " bytes of this loader\nconfiguring stage2 failed\n"},
        Refusal{"foreign_boot_record", [](Install& t) { write_bytes(t.request.stage1, Bytes(512, 0x41)); },
                "bad stage1 signature\nconfiguring stage1 failed\n"},
        Refusal{"image_of_0_bytes", [](Install& t) { write_bytes(t.image, {}); },
                "disk image size 0k\na disk image of 0 bytes is of no kind the loader takes: a floppy image is "
                 "368640, 737280, 1228800, 1474560, 1720320, 1763328 or 2949120 bytes, a hard-disk image 1048576 to 1073741824 bytes in whole sectors of 512\n"
                 "patch for 2880k disk image failed\n"},
        // A size that can be a hard disk's, listed as it is: its first
        // sector then decides.
        Refusal{"image_of_1232k",
                [](Install& t) {
                    t.dir.make_image("floppy.img", 1261568);
                    doubles::files["floppy.img"] = doubles::listed_at(t.image, IMAGE_AT);
                },
                "disk image size 1232k\na disk image of 1261568 bytes is no floppy's size, so it must be a hard-disk image, but its "
                 "first sector has no boot signature (55h AAh at byte 510), so it holds no master boot record\n"
                 "patch for 2880k disk image failed\n"},
        Refusal{"image_one_byte_over_1440k", [](Install& t) { t.dir.make_image("floppy.img", 1474561); },
                "disk image size 1440k\na disk image of 1474561 bytes is of no kind the loader takes: a floppy image is "
                 "368640, 737280, 1228800, 1474560, 1720320, 1763328 or 2949120 bytes, a hard-disk image 1048576 to 1073741824 bytes in whole sectors of 512\n"
                 "patch for 2880k disk image failed\n"},
        // A 720 KB file system in a 1.44 MB file: DOS would look for its
        // sectors where the emulated drive does not keep them.
        Refusal{"image_whose_boot_sector_tells_another_geometry",
                [](Install& t) {
                    Bytes image = read_bytes(t.image);
                    const unsigned char start[] = {0xeb, 0x3c, 0x90, 'M', 'S', 'D', 'O', 'S', '5', '.', '0',
                                                   0x00, 0x02, 0x02, 0x01, 0x00, 0x02, 0x70, 0x00, 0xa0, 0x05,
                                                   0xf9, 0x03, 0x00, 0x09, 0x00, 0x02, 0x00};
                    std::copy(std::begin(start), std::end(start), image.begin());
                    write_bytes(t.image, image);
                },
                "the image's boot sector gives 9 sectors a track and 2 heads, but a 1440k image is read as "
                "80 cylinders, 2 heads and 18 sectors a track\npatch for 2880k disk image failed\n"},
        Refusal{"image_of_3000000_bytes", [](Install& t) { t.dir.make_image("floppy.img", 3000000); },
                "disk image size 2929k\na disk image of 3000000 bytes is of no kind the loader takes: a floppy image is "
                 "368640, 737280, 1228800, 1474560, 1720320, 1763328 or 2949120 bytes, a hard-disk image 1048576 to 1073741824 bytes in whole sectors of 512\n"
                 "configuring disk image failed\n"},
        Refusal{"image_missing", [](Install& t) { fs::remove(t.image); },
                std::string("the floppy image {i}") + cause::DOES_NOT_EXIST + "\nconfiguring disk image failed\n"},
        Refusal{"loader_missing", [](Install& t) { fs::remove(t.request.stage2); },
                std::string("the loader {2}") + cause::DOES_NOT_EXIST + "\nconfiguring stage2 failed\n"},
        Refusal{"folder_as_boot_record",
                [](Install& t) {
                    t.request.stage1 = (t.dir.path() / "folder").string();
                    fs::create_directory(t.request.stage1);
                },
                std::string("the boot record {1}") + cause::IS_A_FOLDER + "\nconfiguring stage1 failed\n"},
        // A FAT chain that ends before the file's size.
        Refusal{"image_list_short",
                [](Install& t) { doubles::files["floppy.img"].listed.runs = {{IMAGE_AT, 2000}}; },
                "the floppy image {i} needs 2880 sectors but its file system lists only 2000\n"
                "configuring disk image failed\n"},
        Refusal{"loader_list_short_by_one",
                [](Install& t) { doubles::files["loader.dsk"].listed.runs = {{LOADER_AT, 20}, {3000, LOADER_SECTORS - 21}}; },
                "the loader {2} needs " + loader_sectors + " sectors but its file system lists only " +
                    std::to_string(LOADER_SECTORS - 1) + "\nconfiguring stage2 failed\n"},
        Refusal{"loader_still_being_written",
                [](Install& t) { doubles::files["loader.dsk"].listed.size = 20480; },
                "the loader {2} is " + loader_bytes + " bytes but its volume records 20480 (is it still being written?)\n"
                "configuring stage2 failed\n"},
        Refusal{"image_past_sector_2_to_the_32",
                [](Install& t) { doubles::files["floppy.img"].listed.runs = {{0xffffff00u, 2880}}; },
                "the floppy image {i} lies past sector 4294967295 of its disk, out of the boot code's reach\n"
                "configuring disk image failed\n"},
        Refusal{"loader_on_sector_0",
                [](Install& t) { doubles::files["loader.dsk"].listed.runs = {{0, run_count(layout::LOADER_SIZE)}}; },
                "the loader {2} is listed on sector 0, which holds the disk's partition table\n"
                "configuring stage2 failed\n"},
        Refusal{"image_not_found_by_the_readers", [](Install& t) { doubles::files.erase("floppy.img"); },
                "can't list the sectors of the floppy image {i}: no such file\nconfiguring disk image failed\n"},
        Refusal{"volume_neither_fat_nor_ntfs",
                [](Install& t) {
                    FileSectors& listed = doubles::files["loader.dsk"].listed;
                    listed = FileSectors{};
                    listed.status = ListStatus::not_this_kind;
                    doubles::files["loader.dsk"].reason = "the volume is neither FAT nor NTFS";
                },
                "can't list the sectors of the loader {2}: the volume is neither FAT nor NTFS\n fat blocklist failed\n"},
        // 24 runs: the loader's start sector holds 23.
        Refusal{"loader_in_too_many_pieces",
                [](Install& t) {
                    std::vector<SectorRun> runs{{LOADER_AT, 2}};
                    for (std::uint32_t k = 1; k < 23; ++k) runs.push_back({LOADER_AT + 100 * k, 2});
                    runs.push_back({9000, LOADER_SECTORS - 23 * 2});
                    doubles::files["loader.dsk"].listed.runs = runs;
                },
                "IMAGE TOO LARGE! p=0x0\nconfiguring stage2 failed\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The image on another disk than the loader: the boot code reads both from
// the one disk it was started from. Files on one volume share their disk,
// so the image goes to another file system where the machine has one.
TEST_F(Install, ImageOnAnotherDiskIsRefused) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a second file system";
#else
    const fs::path other = "/dev/shm";
    if (!fs::is_directory(other)) GTEST_SKIP() << "no /dev/shm here";
    const fs::path folder = other / ("quorvex-second-disk-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string moved = (folder / "floppy.img").string();
    fs::copy_file(image, moved);
    request.image = moved;
    doubles::files["floppy.img"].path = moved;
    doubles::on_second_disk = "quorvex-second-disk";
    if (facts_of(moved).volume == facts_of(request.stage2).volume) GTEST_SKIP() << "/dev/shm is on the same file system";

    EXPECT_EQ(run().status, InstallStatus::refused);
    const std::string tail = fill("the floppy image {i} lies on disk 1 but the loader on disk 0; "
                                  "the boot code reads both from one disk\nconfiguring disk image failed\n");
    EXPECT_EQ(out().substr(out().size() - std::min(out().size(), tail.size())), tail) << out();
    expect_unchanged();

    // On the same disk (another partition) it is taken.
    doubles::on_second_disk.clear();
    EXPECT_EQ(run().status, InstallStatus::done) << out();
    fs::remove_all(folder);
#endif
}

namespace {

struct Difference {
    const char* name;
    std::function<void(Install&)> arrange;
    std::string cause;
    const char* failure_line;
    bool double_rewrites_held_file = false;  // see skip_where_held_files_refuse_writers
};

// On Windows the install holds the boot files open denying writes to every
// other opener, so a double that plays the file system by rewriting a file
// from outside can't run there (the refusal itself is tested below).
bool skip_where_held_files_refuse_writers(bool rewrites) {
#ifdef _WIN32
    return rewrites;
#else
    (void)rewrites;
    return false;
#endif
}

class ReadBack : public Install, public testing::WithParamInterface<Difference> {};

}  // namespace

// The disk does not hold what the file system shows (data still in a cache,
// a driver that dropped a write): the run fails naming the sector, and both
// written files get their original bytes back.
TEST_P(ReadBack, DifferenceFailsTheRunAndPutsTheFilesBack) {
    if (skip_where_held_files_refuse_writers(GetParam().double_rewrites_held_file))
        GTEST_SKIP() << "the held file refuses the double's writes on Windows";
    GetParam().arrange(*this);
    const InstallResult result = run();
    EXPECT_EQ(result.status, InstallStatus::undone) << out();
    const std::string tail = fill(GetParam().cause) + "\n" + cause::PUT_BACK + "\n" + GetParam().failure_line + "\n";
    ASSERT_GE(out().size(), tail.size()) << out();
    EXPECT_EQ(out().substr(out().size() - tail.size()), tail) << out();
    EXPECT_EQ(out().find("verified"), std::string::npos) << out();
    expect_unchanged();
}

INSTANTIATE_TEST_SUITE_P(
    Sectors, ReadBack,
    testing::Values(
        // The loader's first sector as it was before the patch.
        Difference{"loader_not_yet_on_the_device",
                   [](Install& t) {
                       const Bytes old = read_bytes(t.request.stage2);
                       doubles::stale_sectors[LOADER_AT] = Bytes(old.begin(), old.begin() + 512);
                   },
                   "the disk does not hold what the file system shows: the loader {2} differs at sector 1000",
                   "configuring stage2 failed"},
        // Its image sector table (the second sector) as it was.
        Difference{"loader_table_not_yet_on_the_device",
                   [](Install& t) {
                       const Bytes old = read_bytes(t.request.stage2);
                       doubles::stale_sectors[LOADER_AT + 1] = Bytes(old.begin() + 512, old.begin() + 1024);
                   },
                   "the disk does not hold what the file system shows: the loader {2} differs at sector 1001",
                   "configuring stage2 failed"},
        Difference{"image_sector_differs",
                   [](Install&) { doubles::stale_sectors[IMAGE_AT + 2879] = Bytes(512, 0); },
                   "the disk does not hold what the file system shows: the floppy image {i} differs at sector 7879",
                   "configuring disk image failed"},
        // A driver that dropped the rewrite of the 512-byte boot record.
        Difference{"boot_record_write_dropped",
                   [](Install& t) {
                       doubles::dropping_writes_to = "stage1.bin";
                       doubles::kept_bytes = read_bytes(t.request.stage1);
                   },
                   "the file system did not keep what was written to the boot record {1}", "configuring stage1 failed",
                   true},
        Difference{"loader_write_dropped",
                   [](Install& t) {
                       doubles::dropping_writes_to = "loader.dsk";
                       doubles::kept_bytes = read_bytes(t.request.stage2);
                   },
                   "the file system did not keep what was written to the loader {2}", "configuring stage2 failed",
                   true},
        Difference{"image_sector_unreadable", [](Install&) { doubles::unreadable_sectors = {IMAGE_AT + 100}; },
                   "can't read back the sectors of the floppy image {i}: sector 5064 can't be read",
                   "configuring disk image failed"}),
    [](const auto& info) { return std::string(info.param.name); });

// The image is only read: a read-only image is installed and stays as it
// was. A boot record or loader that can't be opened for writing fails the
// run before either is written.
TEST_F(Install, ReadOnlyImageIsInstalled) {
    writable_by_all();
    const Bytes img = read_bytes(image);
    const ReadOnlyFile read_only(image);
    const Captured run_result = read_only.run([&] {
        const InstallResult result = run();
        return result.status == InstallStatus::done ? 0 : -1;
    });
    EXPECT_EQ(run_result.result, 0) << run_result.out << run_result.err;
    EXPECT_EQ(read_bytes(image), img);
    EXPECT_EQ(le(read_bytes(request.stage2), layout::IMAGE_TABLE, 4), IMAGE_AT);
}

struct ReadOnlyCase {
    const char* name;
    bool loader;  // else the boot record
};

class ReadOnlyBootFile : public Install, public testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(ReadOnlyBootFile, FailsBeforeAnythingIsWritten) {
    const std::string path = GetParam().loader ? request.stage2 : request.stage1;
    writable_by_all();
    const Bytes stage1 = read_bytes(request.stage1), loader = read_bytes(request.stage2), img = read_bytes(image);
    {
        const ReadOnlyFile read_only(path);
        const Captured run_result = read_only.run([&] {
            const InstallResult result = run();
            const std::string expected = std::string(GetParam().loader ? "configuring stage2 failed\n"
                                                                       : "configuring stage1 failed\n");
            // On Windows the read-only file is also held open denying
            // writers, which the install's own hold meets first.
#ifdef _WIN32
            const bool held_elsewhere = out().find(cause::HELD_BY_ANOTHER_INSTALL) != std::string::npos;
#else
            const bool held_elsewhere = false;
#endif
            const bool says_so = out().size() >= expected.size() &&
                                 out().substr(out().size() - expected.size()) == expected &&
                                 (report.text(Stream::err).rfind("open failed", 0) == 0 || held_elsewhere);
            return result.status == InstallStatus::refused && says_so ? -1 : 0;
        });
        EXPECT_EQ(run_result.result, -1) << run_result.out << run_result.err;
    }
    EXPECT_EQ(read_bytes(request.stage1), stage1);
    EXPECT_EQ(read_bytes(request.stage2), loader);
    EXPECT_EQ(read_bytes(image), img);
}

INSTANTIATE_TEST_SUITE_P(Files, ReadOnlyBootFile, testing::Values(ReadOnlyCase{"loader", true}, ReadOnlyCase{"boot_record", false}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct Undo {
    const char* name;
    std::function<void(Install&)> arrange;
    std::string lines;  // the run's last lines; {1} {2} {i} are the printed paths
    InstallStatus status;
    bool boot_record_as_before;
    bool loader_as_before;
    bool double_rewrites_held_file = false;
};

class Undos : public Install, public testing::WithParamInterface<Undo> {};

// A failure forced after both files are written: the image's last sector
// does not hold what its file system shows.
void image_differs(Install&) { doubles::stale_sectors[IMAGE_AT + 2879] = Bytes(512, 0); }
const char* image_differs_line =
    "the disk does not hold what the file system shows: the floppy image {i} differs at sector 7879\n";
const char* damaged_advice = "; copy it again before the next install, and don't start its boot menu line until then\n";
// A boot record not proven back may still start the loader this run wrote:
// that loader stays, so that the pair stops with a message or boots the
// image checked, never runs the sectors the loader's old list names.
const char* loader_left =
    "the loader {2} is left as this run wrote it, because the boot record may still start it; copy both files "
    "again before the next install\n";

}  // namespace

// Whatever ends a run after its first write, the files end as they were
// (proved by reading them back through the file system and the disk) or
// the run says which file is damaged; "put back" is said only when proved.
TEST_P(Undos, EndAsTheyWereOrSayDamaged) {
    if (skip_where_held_files_refuse_writers(GetParam().double_rewrites_held_file))
        GTEST_SKIP() << "the held file refuses the double's writes on Windows";
    GetParam().arrange(*this);
    const InstallResult result = run();
    EXPECT_EQ(result.status, GetParam().status) << out();
    const std::string tail = fill(GetParam().lines);
    ASSERT_GE(out().size(), tail.size()) << out();
    EXPECT_EQ(out().substr(out().size() - tail.size()), tail) << out();
    EXPECT_EQ(out().find("verified"), std::string::npos) << out();
    if (GetParam().status != InstallStatus::undone)
        EXPECT_EQ(out().find(cause::PUT_BACK), std::string::npos) << out();
    EXPECT_EQ(read_bytes(request.stage1) == before[0], GetParam().boot_record_as_before);
    EXPECT_EQ(read_bytes(request.stage2) == before[1], GetParam().loader_as_before);
    EXPECT_EQ(read_bytes(request.image), before[2]) << "the image is only read";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Undos,
    testing::Values(
        // The file system drops the undo's write of the boot record (a FUSE
        // driver that keeps what it had): the patched boot record stays.
        Undo{"boot_record_restore_dropped",
             [](Install& t) {
                 image_differs(t);
                 doubles::frozen_from_flush["stage1.bin"] = 1;
             },
             std::string(image_differs_line) +
                 "the boot record {1} is damaged: its file system did not keep the original bytes written back" +
                 damaged_advice + loader_left + "configuring disk image failed\n",
             InstallStatus::damaged, false, false, true},
        Undo{"loader_restore_dropped",
             [](Install& t) {
                 image_differs(t);
                 doubles::frozen_from_flush["loader.dsk"] = 1;
             },
             std::string(image_differs_line) +
                 "the loader {2} is damaged: its file system did not keep the original bytes written back" +
                 damaged_advice + "configuring disk image failed\n",
             InstallStatus::damaged, true, false, true},
        // The file system shows the restored loader but the disk does not
        // hold it (still in a cache).
        Undo{"loader_restore_not_on_the_disk",
             [](Install& t) {
                 image_differs(t);
                 doubles::stale_sectors[LOADER_AT + 1] = Bytes(512, 0x77);
             },
             std::string("the disk does not hold what the file system shows: the loader {2} differs at sector 1001\n") +
                 "the loader {2} is damaged: the disk does not hold its original bytes at sector 1001" +
                 damaged_advice + "configuring stage2 failed\n",
             InstallStatus::damaged, true, true},
        // The loader's last, partial sector holds other bytes, before and
        // after the undo alike.
        Undo{"loader_last_sector_differs",
             [](Install&) { doubles::stale_sectors[LOADER_AT + LOADER_SECTORS - 1] = Bytes(512, 0x5a); },
             "the disk does not hold what the file system shows: the loader {2} differs at sector " +
                 std::to_string(LOADER_AT + LOADER_SECTORS - 1) + "\n" +
                 "the loader {2} is damaged: the disk does not hold its original bytes at sector " +
                 std::to_string(LOADER_AT + LOADER_SECTORS - 1) +
                 damaged_advice + "configuring stage2 failed\n",
             InstallStatus::damaged, true, true},
        Undo{"restore_flush_fails",
             [](Install& t) {
                 image_differs(t);
                 doubles::failing_flush["stage1.bin"] = 2;
             },
             std::string(image_differs_line) +
                 "the boot record {1} is damaged: its original bytes can't be written out to its volume "
                 "(fsync failed: Input/output error)" +
                 damaged_advice + loader_left + "configuring disk image failed\n",
             InstallStatus::damaged, true, false},
        // A flush that fails after the writes fails the run with the
        // system's reason, and the files are put back.
        Undo{"loader_flush_fails",
             [](Install&) { doubles::failing_flush["loader.dsk"] = 1; },
             std::string("can't write the loader {2} out to its volume: fsync failed: Input/output error\n") +
                 cause::PUT_BACK + "\nconfiguring stage2 failed\n",
             InstallStatus::undone, true, true},
        Undo{"boot_record_flush_fails",
             [](Install&) { doubles::failing_flush["stage1.bin"] = 1; },
             std::string("can't write the boot record {1} out to its volume: fsync failed: Input/output error\n") +
                 cause::PUT_BACK + "\nconfiguring stage1 failed\n",
             InstallStatus::undone, true, true},
        // Another program rewrites the loader while the run verifies: its
        // bytes are left alone and the run says so.
        Undo{"loader_rewritten_by_another_program",
             [](Install& t) {
                 const std::string loader = t.request.stage2;
                 doubles::on_volume_open = [loader] {
                     Bytes other = read_bytes(loader);
                     other[layout::IMAGE_TABLE] ^= 0x55;
                     write_bytes(loader, other);
                     doubles::on_volume_open = nullptr;
                 };
             },
             "the disk does not hold what the file system shows: the loader {2} differs at sector 1001\n"
             "the loader {2} was changed by another program after this run wrote it; it is left as that program "
             "wrote it: check it before the next start\nconfiguring stage2 failed\n",
             InstallStatus::damaged, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Another program's bytes: on Linux, written past the advisory lock, they
// are left as that program wrote them; on Windows the held file refuses the
// other program's write, and the install ends as it would have.
TEST_F(Install, AnotherWriterIsLeftAloneOrKeptOut) {
    const std::string loader = request.stage2;
    Bytes foreign;
    bool written = false;
    doubles::on_volume_open = [&] {
        foreign = read_bytes(loader);
        foreign[layout::IMAGE_TABLE] ^= 0x55;
        std::ofstream out(loader, std::ios::binary | std::ios::in);
        out.write(reinterpret_cast<const char*>(foreign.data()), static_cast<std::streamsize>(foreign.size()));
        out.flush();
        written = out.good();
        doubles::on_volume_open = nullptr;
    };
    const InstallResult result = run();
#ifdef _WIN32
    EXPECT_FALSE(written) << "another program wrote a held file";
    EXPECT_EQ(result.status, InstallStatus::done) << out();
#else
    ASSERT_TRUE(written);
    EXPECT_EQ(result.status, InstallStatus::damaged) << out();
    EXPECT_EQ(read_bytes(loader), foreign);
#endif
}

// One install at a time: while another holds the boot files, a run is
// refused before it reads or writes anything; once released, it runs.
TEST_F(Install, SecondInstallIsRefusedWhileTheFirstHoldsTheFiles) {
    for (const std::string* held : {&request.stage2, &request.stage1}) {
        {
            const HeldFile first(*held);
            ASSERT_EQ(first.hold(), Hold::held);
            EXPECT_EQ(run().status, InstallStatus::refused) << out();
            const bool loader = held == &request.stage2;
            const std::string tail =
                fill(std::string(loader ? "the loader {2}" : "the boot record {1}") + cause::HELD_BY_ANOTHER_INSTALL +
                     "\n" + (loader ? "configuring stage2 failed\n" : "configuring stage1 failed\n"));
            ASSERT_GE(out().size(), tail.size()) << out();
            EXPECT_EQ(out().substr(out().size() - tail.size()), tail) << out();
            EXPECT_TRUE(doubles::flushed.empty());
            expect_unchanged();
        }
        doubles::reset();
        SetUp();
    }
    EXPECT_EQ(run().status, InstallStatus::done) << out();
}
