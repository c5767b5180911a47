// The blocklist builder over scripted readers (fake_readers.h): how reads
// become runs, and what each driver prints and returns. The real readers
// on real file systems: linux_disk_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "device_words.h"
#include "blocklist_builder.h"
#include "capture.h"
#include "fake_readers.h"
#include "work_dir.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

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
        blocklist_reset();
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
    std::string text;
};

class Runs : public Builder, public testing::WithParamInterface<RunsCase> {};

}  // namespace

TEST_P(Runs, FatDriverListsTheDataReads) {
    make_volume("FAKEFAT");
    fake_files = {{"boot/x.dsk", GetParam().reads}};
    const Captured run = capture([&] {
        const char* text = fat_blocklist("volume.bin", "boot/x.dsk");
        return text != nullptr && text == GetParam().text ? 1 : 0;
    });
    EXPECT_EQ(run.result, 1) << run.out;
    EXPECT_EQ(run.out, "");
}

TEST_P(Runs, NtfsDriverListsTheDataReads) {
    make_volume("FAKENTFS");
    fake_files = {{"boot/x.dsk", GetParam().reads}};
    const char* text = ntfs_blocklist("volume.bin", "boot/x.dsk");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, Runs,
    testing::Values(
        // Separate reads that go on where the run ends are one run.
        RunsCase{"contiguous_reads_merge", {{100, 0, 4096}, {108, 0, 4096}}, "100+16"},
        RunsCase{"fragments_in_file_order", {{300, 0, 1024}, {100, 0, 512}, {200, 0, 2048}}, "300+2,100+1,200+4"},
        RunsCase{"short_read_is_a_whole_sector", {{50, 0, 100}}, "50+1"},
        RunsCase{"byte_offset_plays_no_part", {{50, 700, 100}}, "50+1"},
        RunsCase{"count_513_is_two_sectors", {{10, 0, 513}, {12, 0, 512}}, "10+3"},
        RunsCase{"same_sector_twice_is_two_runs", {{50, 0, 512}, {50, 0, 512}}, "50+1,50+1"},
        RunsCase{"no_data_reads", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Builder, NtfsFindsNothingOnFatThenFatDoes) {
    make_volume("FAKEFAT");
    fake_files = {{"boot/x.dsk", {{20, 0, 2048}}}};
    const Captured ntfs = capture([&] { return *ntfs_blocklist("volume.bin", "boot/x.dsk") == '\0' ? 1 : 0; });
    EXPECT_EQ(ntfs.result, 1);
    EXPECT_EQ(ntfs.out, "");
    EXPECT_EQ(std::string(fat_blocklist("volume.bin", "boot/x.dsk")), "20+4");
}

TEST_F(Builder, MissingFilePrintsDirFailedAndListsNothing) {
    make_volume("FAKENTFS");
    const Captured run = capture([&] { return *ntfs_blocklist("volume.bin", "boot/none.dsk") == '\0' ? 1 : 0; });
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.out, "dir failed boot/none.dsk, 15\n");
}

// Names are matched by the readers, as the file system matches them: the
// path reaches them as it was given, blanks and case included.
TEST_F(Builder, ReaderGetsThePathAsGiven) {
    make_volume("FAKEFAT");
    fake_files = {{"Boot/X Y.DSK", {{20, 0, 512}}}};
    EXPECT_EQ(std::string(fat_blocklist("volume.bin", "Boot/X Y.DSK")), "20+1");
    EXPECT_EQ(fake_opened_paths, std::vector<std::string>{"Boot/X Y.DSK"});
}

TEST_F(Builder, DeviceThatCannotBeOpenedGivesTheOpenErrorAndNoText) {
    const Captured run = capture([&] { return *fat_blocklist("absent.bin", "boot/x.dsk") == '\0' ? 1 : 0; });
    EXPECT_EQ(run.result, 1);
    EXPECT_TRUE(std::regex_search(run.out, std::regex("^" + DEVICE_MODULE + "\\(\\d+\\):win32_open\\t[^\\n]+\\n " + OPEN_CALL + "\\(absent\\.bin\\) failed\\r?\\n$")))
        << run.out;
}

TEST_F(Builder, FailedReadIsStillListed) {
    make_volume("FAKEFAT");
    // Far past the volume's 64 sectors: the reads fail (or, past the end of
    // a plain file, deliver nothing); the hook lists them all the same.
    fake_files = {{"x", {{4294967280u, 0, 512}, {4294967281u, 0, 512}}}};
    const Captured run =
        capture([&] { return std::string(fat_blocklist("volume.bin", "x")) == "4294967280+2" ? 1 : 0; });
    EXPECT_EQ(run.result, 1) << run.out;
}

// A 2.88 MB image in single-sector pieces needs far more than 1,023
// characters: the text grows and loses nothing.
TEST_F(Builder, BadlyFragmentedFileGetsTheWholeText) {
    make_volume("FAKEFAT");
    FakeFile file{"x", {}};
    std::string expected;
    for (int i = 0; i < 5760; ++i) {
        file.reads.push_back({static_cast<std::uint32_t>(10000 + 2 * i), 0, 512});
        expected += (i ? "," : "") + std::to_string(10000 + 2 * i) + "+1";
    }
    fake_files = {file};
    const std::string text = fat_blocklist("volume.bin", "x");
    EXPECT_GT(text.size(), 1023u);
    EXPECT_TRUE(text == expected) << text.size() << " characters, " << expected.size() << " expected";
}

TEST_F(Builder, ResetEmptiesTheText) {
    make_volume("FAKEFAT");
    fake_files = {{"x", {{20, 0, 512}}}};
    EXPECT_EQ(std::string(fat_blocklist("volume.bin", "x")), "20+1");
    blocklist_reset();
    fake_files = {{"x", {{30, 0, 512}}}};
    EXPECT_EQ(std::string(fat_blocklist("volume.bin", "x")), "30+1");
}

#ifndef _WIN32
// A partition named (hd0,0) on a disk whose first partition begins at
// sector 63: every run is raised by 63.
TEST_F(Builder, RunsCountFromTheStartOfTheDisk) {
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
    setenv("ZENTRIX_DISKS", (dir_.path() / "disk.img").c_str(), 1);
    fake_files = {{"x", {{10, 0, 1024}, {40, 0, 512}}}};
    const std::string text = fat_blocklist("(hd0,0)", "x");
    unsetenv("ZENTRIX_DISKS");
    EXPECT_EQ(text, "73+2,103+1");
    EXPECT_EQ(fake_opened_paths, std::vector<std::string>{"x"});
}
#endif
