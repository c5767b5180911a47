// Listing a file's sectors over scripted readers (fake_readers.h): how reads
// become runs, which reader lists the file, and the status and reason of
// each failure. The real readers on real file systems: linux_disk_test.cpp
// and readers/names_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "capture.h"
#include "cause_lines.h"
#include "fake_readers.h"
#include "file_sectors.h"
#include "work_dir.h"
#include "device_session.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Runs as (start, count) pairs, which gtest prints in a failure message.
using Runs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

Runs runs_of(const FileSectors& listed) {
    Runs runs;
    for (const SectorRun& run : listed.runs) runs.emplace_back(run.start, run.count);
    return runs;
}

// Lists the file with its output captured: a listing never prints.
FileSectors list_quietly(const char* device, const char* path, Report& report) {
    FileSectors listed;
    const Captured run = capture([&] {
        listed = list_file_sectors(device, path, report);
        return 0;
    });
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    return listed;
}

// A volume file "volume.bin" of the given kind in a fresh folder, which is
// the working folder meanwhile: the builder is handed "volume.bin" as its
// device and paths without a volume of their own.
class Builder : public testing::Test {
protected:
    void SetUp() override {
        saved_ = fs::current_path();
        fs::current_path(dir_.path());
        fake_files.clear();
        fake_opened_paths.clear();
    }
    void TearDown() override { fs::current_path(saved_); }

    void make_volume(const std::string& magic) {
        Bytes bytes(64 * 512);
        std::copy(magic.begin(), magic.end(), bytes.begin());
        write_bytes(dir_.path() / "volume.bin", bytes);
    }

    WorkDir dir_;
    fs::path saved_;
};

struct RunsCase {
    const char* name;
    std::vector<FakeRead> reads;
    Runs runs;
};

void PrintTo(const RunsCase& c, std::ostream* os) { *os << c.name; }

// Each case on a volume of either kind: NTFS and FAT lists alike.
class ReadsToRuns : public Builder, public testing::WithParamInterface<std::tuple<const char*, RunsCase>> {};

}  // namespace

TEST_P(ReadsToRuns, ListsTheDataReadsInFileOrder) {
    Report report;
    const auto& [magic, c] = GetParam();
    make_volume(magic);
    fake_files = {{"boot/x.dsk", c.reads}};
    const FileSectors listed = list_quietly("volume.bin", "boot/x.dsk", report);
    ASSERT_EQ(listed.status, ListStatus::listed) << report.reason();
    EXPECT_EQ(runs_of(listed), c.runs);
    EXPECT_EQ(report.reason(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Reads, ReadsToRuns,
    testing::Combine(
        testing::Values("FAKEFAT", "FAKENTFS"),
        testing::Values(
            // Separate reads that go on where the run ends are one run.
            RunsCase{"contiguous_reads_merge", {{100, 0, 4096}, {108, 0, 4096}}, {{100, 16}}},
            RunsCase{"fragments_in_file_order",
                     {{300, 0, 1024}, {100, 0, 512}, {200, 0, 2048}},
                     {{300, 2}, {100, 1}, {200, 4}}},
            RunsCase{"short_read_is_a_whole_sector", {{50, 0, 100}}, {{50, 1}}},
            RunsCase{"byte_offset_plays_no_part", {{50, 700, 100}}, {{50, 1}}},
            RunsCase{"count_513_is_two_sectors", {{10, 0, 513}, {12, 0, 512}}, {{10, 3}}},
            RunsCase{"no_data_reads", {}, {}},
            // Larger than one read of the builder: each sector listed once,
            // in order, whatever read it fell in.
            RunsCase{"larger_than_a_read", {{100, 0, 9766 * 512}, {9000000, 0, 3907 * 512}, {20, 0, 512}},
                     {{100, 9766}, {9000000, 3907}, {20, 1}}},
            // The last sector that 32 bits can number (the read itself fails
            // on this small volume; the hook lists it all the same).
            RunsCase{"last_numbered_sector", {{4294967295u, 0, 512}}, {{4294967295u, 1}}})),
    // Named FAT_... and NTFS_...: the magic without its "FAKE".
    [](const auto& info) {
        return std::string(std::get<0>(info.param) + 4) + "_" + std::get<1>(info.param).name;
    });

TEST_F(Builder, NtfsFindsNothingOnFatThenFatDoes) {
    Report report;
    make_volume("FAKEFAT");
    fake_files = {{"boot/x.dsk", {{20, 0, 2048}}}};
    const FileSectors listed = list_quietly("volume.bin", "boot/x.dsk", report);
    ASSERT_EQ(listed.status, ListStatus::listed) << report.reason();
    EXPECT_EQ(runs_of(listed), (Runs{{20, 4}}));
    EXPECT_EQ(listed.size, 2048u);
    // The NTFS reader did not mount, so only the FAT reader opened the file.
    EXPECT_EQ(fake_opened_paths, std::vector<std::string>{"boot/x.dsk"});
}

// Names are matched by the readers, as the file system matches them: the
// path reaches them as it was given, blanks and case included.
TEST_F(Builder, ReaderGetsThePathAsGiven) {
    Report report;
    make_volume("FAKEFAT");
    fake_files = {{"Boot/X Y.DSK", {{20, 0, 512}}}};
    EXPECT_EQ(runs_of(list_quietly("volume.bin", "Boot/X Y.DSK", report)), (Runs{{20, 1}}));
    EXPECT_EQ(fake_opened_paths, std::vector<std::string>{"Boot/X Y.DSK"});
}

// Far past the volume's 64 sectors: the reads fail (or, past the end of a
// plain file, deliver nothing); the hook lists them all the same, and the
// sector numbers stay unsigned 32-bit.
TEST_F(Builder, FailedReadIsStillListed) {
    Report report;
    make_volume("FAKEFAT");
    fake_files = {{"x", {{4294967280u, 0, 512}, {4294967281u, 0, 512}}}};
    const FileSectors listed = list_file_sectors("volume.bin", "x", report);
    ASSERT_EQ(listed.status, ListStatus::listed) << report.reason();
    EXPECT_EQ(runs_of(listed), (Runs{{4294967280u, 2}}));
}

// A read the device layer refuses (a negative offset: the one failure a
// plain file gives) adds its error line to the report, but the reason is
// the reader's to give: this one gives none, so the file is listed.
TEST_F(Builder, ADeviceFailureInsideAReaderLeavesTheReasonToIt) {
    Report report;
    make_volume("FAKEFAT");
    fake_files = {{"x", {{20, -1, 512}}}};
    const FileSectors listed = list_quietly("volume.bin", "x", report);
    ASSERT_EQ(listed.status, ListStatus::listed) << report.reason();
    EXPECT_EQ(runs_of(listed), (Runs{{20, 1}}));
    EXPECT_EQ(report.reason(), "");
    EXPECT_NE(report.text(Stream::out).find(":win32_readsector\t"), std::string::npos) << report.text(Stream::out);
}

// A 2.88 MB image in single-sector pieces, the largest file that can be
// listed: every one of its 5,760 runs comes back, in order.
TEST_F(Builder, BadlyFragmentedFileGetsEveryRun) {
    Report report;
    make_volume("FAKEFAT");
    FakeFile file{"x", {}};
    Runs expected;
    for (std::uint32_t i = 0; i < 5760; ++i) {
        file.reads.push_back({10000 + 2 * i, 0, 512});
        expected.emplace_back(10000 + 2 * i, 1);
    }
    fake_files = {file};
    const FileSectors listed = list_quietly("volume.bin", "x", report);
    ASSERT_EQ(listed.status, ListStatus::listed) << report.reason();
    EXPECT_EQ(listed.size, 2949120u);
    EXPECT_TRUE(runs_of(listed) == expected) << listed.runs.size() << " runs, 5760 expected";
}

// Two listings in a row: the second holds only its own file's runs.
TEST_F(Builder, EachListingStandsAlone) {
    Report report;
    make_volume("FAKEFAT");
    fake_files = {{"x", {{20, 0, 512}}}};
    EXPECT_EQ(runs_of(list_quietly("volume.bin", "x", report)), (Runs{{20, 1}}));
    fake_files = {{"x", {{30, 0, 512}}}};
    EXPECT_EQ(runs_of(list_quietly("volume.bin", "x", report)), (Runs{{30, 1}}));
}

namespace {

struct FailureCase {
    const char* name;
    const char* magic;  // the volume's kind; null for no volume file at all
    std::vector<FakeFile> files;
    const char* path;
    ListStatus status;
    std::string reason;  // a part of the reason that names the cause
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class Unlisted : public Builder, public testing::WithParamInterface<FailureCase> {};

}  // namespace

TEST_P(Unlisted, SaysWhyAndListsNothing) {
    Report report;
    const FailureCase& c = GetParam();
    if (c.magic != nullptr) make_volume(c.magic);
    fake_files = c.files;
    FileSectors listed;
    // The device layer's error line and the reason go into the report;
    // nothing is printed.
    listed = list_quietly("volume.bin", c.path, report);
    EXPECT_EQ(listed.status, c.status);
    EXPECT_TRUE(listed.runs.empty());
    EXPECT_NE(report.reason().find(c.reason), std::string::npos) << report.reason();
    EXPECT_EQ(report.reason().find('\n'), std::string::npos) << report.reason();
}

INSTANTIATE_TEST_SUITE_P(
    Files, Unlisted,
    testing::Values(
        FailureCase{"missing_file", "FAKENTFS", {}, "boot/none.dsk", ListStatus::failed, cause::NO_SUCH_FILE},
        FailureCase{"device_cannot_be_opened", nullptr, {}, "boot/x.dsk", ListStatus::failed,
                    "the volume volume.bin can't be opened"},
        FailureCase{"neither_kind", "PLAIN", {{"x", {{20, 0, 512}}}}, "x", ListStatus::not_this_kind,
                    "neither a FAT nor an NTFS"},
        // One byte more than the largest image, a 1 GB hard disk's.
        FailureCase{"larger_than_any_image", "FAKEFAT", {{"x", {{20, 0, 1073741824}, {6000, 0, 1}}}}, "x",
                    ListStatus::failed, "1073741825 bytes long; only files of at most 1073741824 bytes"},
        // The last sector that 32 bits can number is 4294967295: a run
        // through it and past is refused, not cut short or wrapped to 0.
        FailureCase{"past_sector_numbers", "FAKEFAT", {{"x", {{4294967295u, 0, 1024}}}}, "x", ListStatus::failed,
                    cause::PAST_SECTOR_2_TO_32},
        // A piece of a file read twice: its chain or run list goes in a
        // circle (the same sector twice, or a later run inside an earlier).
        FailureCase{"same_sector_twice", "FAKEFAT", {{"x", {{50, 0, 512}, {50, 0, 512}}}}, "x", ListStatus::failed,
                    "comes back to sector 50"},
        FailureCase{"run_inside_an_earlier_one", "FAKENTFS", {{"x", {{100, 0, 4096}, {200, 0, 512}, {104, 0, 1024}}}},
                    "x", ListStatus::failed, "comes back to sector 104"}),
    [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
// A partition named (hd0,0) on a disk whose first partition begins at
// sector 63: every run is raised by 63.
TEST_F(Builder, RunsCountFromTheStartOfTheDisk) {
    Report report;
    Bytes disk(200 * 512);
    unsigned char* entry = disk.data() + 446;
    entry[4] = 0x0c;
    entry[8] = 63;     // first sector
    entry[12] = 100;   // sectors
    disk[510] = 0x55;
    disk[511] = 0xaa;
    const std::string magic = "FAKEFAT";
    std::copy(magic.begin(), magic.end(), disk.begin() + 63 * 512);
    write_bytes(dir_.path() / "disk.img", disk);
    use_device_settings({(dir_.path() / "disk.img").string()});
    fake_files = {{"x", {{10, 0, 1024}, {40, 0, 512}}}};
    const FileSectors listed = list_file_sectors("(hd0,0)", "x", report);
    use_device_settings({});
    ASSERT_EQ(listed.status, ListStatus::listed) << report.reason();
    EXPECT_EQ(runs_of(listed), (Runs{{73, 2}, {103, 1}}));
    EXPECT_EQ(fake_opened_paths, std::vector<std::string>{"x"});
}
#endif
