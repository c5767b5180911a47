// The device layer on plain files, the part of it that behaves alike on
// every platform: aligned reads, sector-and-offset reads, the descriptor
// table and its error lines. Disks and partitions: linux_disk_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "capture.h"
#include "device.h"
#include "work_dir.h"

using namespace testing_support;

namespace {

constexpr std::size_t FILE_BYTES = 4096;

unsigned char byte_at(std::size_t i) { return static_cast<unsigned char>(i * 7 + i / 256); }

// A work folder holding "volume.bin", whose bytes tell their own offsets.
// The folder is the working folder meanwhile: a name with a drive letter
// names a volume on Windows, never a plain file.
class PlainFile : public testing::Test {
protected:
    void SetUp() override {
        Bytes bytes(FILE_BYTES);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = byte_at(i);
        write_bytes(dir_.path() / path_, bytes);
        saved_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    void TearDown() override { std::filesystem::current_path(saved_); }
    WorkDir dir_;
    std::filesystem::path saved_;
    const std::string path_ = "volume.bin";
};

// An error line: "win32(<line>):<operation>\t<system text> <detail>\n",
// the system text ending its own line.
std::regex error_line(const std::string& operation, const std::string& detail) {
    return std::regex("win32\\(\\d+\\):" + operation + "\\t[^\\r\\n]+\\r*\\n " + detail + "\\r?\\n");
}

struct ReadCase {
    const char* name;
    std::int64_t position;
    std::int64_t count;
    std::int64_t result;  // bytes of the file delivered
};

class AlignedRead : public PlainFile, public testing::WithParamInterface<ReadCase> {};

}  // namespace

TEST_P(AlignedRead, DeliversTheRequestedSlice) {
    const ReadCase& c = GetParam();
    const int fd = win32_open(path_.c_str());
    ASSERT_GE(fd, 1);
    EXPECT_EQ(win32_part_start(fd), 0);
    std::vector<unsigned char> buffer(static_cast<std::size_t>(c.count) + 16, 0xee);
    ASSERT_EQ(win32_lseek(fd, c.position), c.position);
    EXPECT_EQ(win32_read(fd, buffer.data(), c.count), c.result);
    for (std::int64_t i = 0; i < c.result; ++i)
        ASSERT_EQ(buffer[i], byte_at(static_cast<std::size_t>(c.position + i))) << "byte " << i;
    for (std::int64_t i = c.result; i < c.count; ++i) ASSERT_EQ(buffer[i], 0) << "past the end, byte " << i;
    EXPECT_EQ(buffer[c.count], 0xee) << "nothing written past the count";
    EXPECT_EQ(win32_close(fd), 0);
}

INSTANTIATE_TEST_SUITE_P(
    PlainFiles, AlignedRead,
    testing::Values(ReadCase{"inside_two_sectors", 1000, 100, 100},
                    ReadCase{"one_whole_sector", 512, 512, 512},
                    ReadCase{"nothing", 700, 0, 0},
                    ReadCase{"across_a_boundary", 510, 4, 4},
                    ReadCase{"whole_file", 0, 4096, 4096},
                    // Only what the file holds counts; the rest reads as zeros.
                    ReadCase{"past_the_end_of_the_file", 4000, 200, 96},
                    ReadCase{"wholly_past_the_end", 5000, 10, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlainFile, ReadSectorTakesAnOffsetBeyondTheSector) {
    const int fd = win32_open(path_.c_str());
    ASSERT_GE(fd, 1);
    unsigned char buffer[100];
    EXPECT_EQ(win32_readsector(fd, buffer, 2, 700, 100), 1);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(buffer[i], byte_at(2 * 512 + 700 + i)) << i;
    // A short read still succeeds.
    EXPECT_EQ(win32_readsector(fd, buffer, 7, 500, 100), 1);
    EXPECT_EQ(buffer[0], byte_at(7 * 512 + 500));
    win32_close(fd);
}

TEST_F(PlainFile, ReadSectorBeforeTheStartPrintsBothPositioningLines) {
    const int fd = win32_open(path_.c_str());
    ASSERT_GE(fd, 1);
    unsigned char buffer[16];
    const Captured run = capture([&] { return win32_readsector(fd, buffer, -2, 0, 16); });
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(std::regex_search(run.out, error_line("win32_lseek", "SetFilePointer failed"))) << run.out;
    EXPECT_TRUE(std::regex_search(run.out, error_line("win32_readsector", "lseek failed"))) << run.out;
    EXPECT_LT(run.out.find("SetFilePointer failed"), run.out.find("lseek failed"));
    win32_close(fd);
}

TEST_F(PlainFile, SixtyFourDescriptorsAtMostAndTheLowestFreeIsReused) {
    std::vector<int> fds;
    for (int i = 0; i < 64; ++i) fds.push_back(win32_open(path_.c_str()));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(fds[i], i + 1);

    const Captured full = capture([&] { return win32_open(path_.c_str()); });
    EXPECT_EQ(full.result, -1);
    EXPECT_TRUE(std::regex_search(full.out, error_line("win32_open", "too many open files"))) << full.out;

    EXPECT_EQ(win32_close(40), 0);
    EXPECT_EQ(win32_close(7), 0);
    EXPECT_EQ(win32_open(path_.c_str()), 7);
    EXPECT_EQ(win32_open(path_.c_str()), 40);
    for (int fd : fds) EXPECT_EQ(win32_close(fd), 0);
}

TEST_F(PlainFile, ClosingTwiceFailsTheSecondTime) {
    const int fd = win32_open(path_.c_str());
    ASSERT_GE(fd, 1);
    EXPECT_EQ(win32_close(fd), 0);
    const Captured again = capture([&] { return win32_close(fd); });
    EXPECT_EQ(again.result, -1);
    EXPECT_TRUE(std::regex_search(again.out, error_line("win32_close", "CloseHandle failed"))) << again.out;
    // The slot is free again.
    const int next = win32_open(path_.c_str());
    EXPECT_EQ(next, fd);
    win32_close(next);
}

TEST_F(PlainFile, MissingFileFailsWithItsName) {
    const Captured run = capture([&] { return win32_open("absent.bin"); });
    EXPECT_EQ(run.result, -1);
    EXPECT_TRUE(std::regex_search(run.out, error_line("win32_open", "CreateFile\\(absent\\.bin\\) failed"))) << run.out;
}

TEST(DeviceNames, HdNamesMapWithoutOpeningAnything) {
    int disk = -7, partition = -7;
    EXPECT_EQ(logical_to_physical("(hd2)", &disk, &partition), 1);
    EXPECT_EQ(disk, 2);
    EXPECT_EQ(partition, -1);
    EXPECT_EQ(logical_to_physical("(hd1,4)", &disk, &partition), 1);
    EXPECT_EQ(disk, 1);
    EXPECT_EQ(partition, 4);
    EXPECT_EQ(logical_to_physical("(fd0)", &disk, &partition), 0);
}
