// The device layer on plain files, the part of it that behaves alike on
// every platform: aligned reads, sector-and-offset reads, the descriptor
// table and its error lines. Disks and partitions: linux_disk_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "device_words.h"
#include "capture.h"
#include "device_capture.h"
#include "device.h"
#include "work_dir.h"
#include "device_session.h"
#include "report.h"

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

// An error line: "<module>(<line>):<operation>\t<system text> <detail>\n",
// on one line.
std::regex error_line(const std::string& operation, const std::string& detail) {
    return std::regex(DEVICE_MODULE + "\\(\\d+\\):" + operation + "\\t[^\\r\\n]+ " + detail + "\\r?\\n");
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
    Report report;
    const ReadCase& c = GetParam();
    const int fd = device_open(path_.c_str(), report);
    ASSERT_GE(fd, 1);
    EXPECT_EQ(device_part_start(fd), 0);
    std::vector<unsigned char> buffer(static_cast<std::size_t>(c.count) + 16, 0xee);
    ASSERT_EQ(device_seek(fd, c.position, report), c.position);
    EXPECT_EQ(device_read(fd, buffer.data(), c.count, report), c.result);
    for (std::int64_t i = 0; i < c.result; ++i)
        ASSERT_EQ(buffer[i], byte_at(static_cast<std::size_t>(c.position + i))) << "byte " << i;
    for (std::int64_t i = c.result; i < c.count; ++i) ASSERT_EQ(buffer[i], 0) << "past the end, byte " << i;
    EXPECT_EQ(buffer[c.count], 0xee) << "nothing written past the count";
    EXPECT_TRUE(device_close(fd, report));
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
    Report report;
    const int fd = device_open(path_.c_str(), report);
    ASSERT_GE(fd, 1);
    unsigned char buffer[100];
    EXPECT_TRUE(device_read_sectors(fd, buffer, 2, 700, 100, report));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(buffer[i], byte_at(2 * 512 + 700 + i)) << i;
    // A short read still succeeds.
    EXPECT_TRUE(device_read_sectors(fd, buffer, 7, 500, 100, report));
    EXPECT_EQ(buffer[0], byte_at(7 * 512 + 500));
    EXPECT_TRUE(device_close(fd, report));
}

TEST_F(PlainFile, ReadSectorOnAClosedDescriptorPrintsBothPositioningLines) {
    Report report;
    const int fd = device_open(path_.c_str(), report);
    ASSERT_GE(fd, 1);
    ASSERT_TRUE(device_close(fd, report));
    unsigned char buffer[16];
    const Captured run = capture_device(report, [&] { return device_read_sectors(fd, buffer, 2, 0, 16, report); });
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(std::regex_search(run.out, error_line("win32_lseek", SEEK_CALL + " failed"))) << run.out;
    EXPECT_TRUE(std::regex_search(run.out, error_line("win32_readsector", "lseek failed"))) << run.out;
    EXPECT_LT(run.out.find(":win32_lseek\t"), run.out.find(":win32_readsector\t"));
    EXPECT_NE(report.reason().find("not open"), std::string::npos) << report.reason();
}

// Sector numbers are unsigned 32-bit: those past 2^31, up to the last one,
// reach their own bytes of a sparse file over 2 TiB.
TEST_F(PlainFile, SectorsPast2To31ReachTheirBytes) {
    Report report;
    const std::vector<std::uint32_t> sectors{0x80000000u, 0x80000001u + 2048u, 0xfffffffeu};
    {
        std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
        for (std::uint32_t sector : sectors) {
            file.seekp(static_cast<std::streamoff>(std::uint64_t{sector} * 512 + 700));
            const std::string mark = "sector " + std::to_string(sector);
            file.write(mark.c_str(), static_cast<std::streamsize>(mark.size() + 1));
        }
        ASSERT_TRUE(file) << "no sparse file of 2 TiB here";
    }
    const int fd = device_open(path_.c_str(), report);
    ASSERT_GE(fd, 1);
    for (std::uint32_t sector : sectors) {
        char buffer[32] = {};
        ASSERT_TRUE(device_read_sectors(fd, buffer, sector, 700, sizeof buffer - 1, report)) << sector;
        EXPECT_EQ(std::string(buffer), "sector " + std::to_string(sector));
    }
    EXPECT_TRUE(device_close(fd, report));
}

TEST_F(PlainFile, SixtyFourDescriptorsAtMostAndTheLowestFreeIsReused) {
    Report report;
    std::vector<int> fds;
    for (int i = 0; i < 64; ++i) fds.push_back(device_open(path_.c_str(), report));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(fds[i], i + 1);

    const Captured full = capture_device(report, [&] { return device_open(path_.c_str(), report); });
    EXPECT_EQ(full.result, -1);
    EXPECT_TRUE(std::regex_search(full.out, error_line("win32_open", "too many open files"))) << full.out;

    EXPECT_TRUE(device_close(40, report));
    EXPECT_TRUE(device_close(7, report));
    EXPECT_EQ(device_open(path_.c_str(), report), 7);
    EXPECT_EQ(device_open(path_.c_str(), report), 40);
    for (int fd : fds) EXPECT_TRUE(device_close(fd, report));
}

TEST_F(PlainFile, ClosingTwiceFailsTheSecondTime) {
    Report report;
    const int fd = device_open(path_.c_str(), report);
    ASSERT_GE(fd, 1);
    EXPECT_TRUE(device_close(fd, report));
    const Captured again = capture_device(report, [&] { return device_close(fd, report); });
    EXPECT_EQ(again.result, 0) << "false: the second close fails";
    EXPECT_TRUE(std::regex_search(again.out, error_line("win32_close", CLOSE_CALL + " failed"))) << again.out;
    // The slot is free again.
    const int next = device_open(path_.c_str(), report);
    EXPECT_EQ(next, fd);
    EXPECT_TRUE(device_close(next, report));
}

TEST_F(PlainFile, MissingFileFailsWithItsName) {
    Report report;
    const Captured run = capture_device(report, [&] { return device_open("absent.bin", report); });
    EXPECT_EQ(run.result, -1);
    EXPECT_TRUE(std::regex_search(run.out, error_line("win32_open", OPEN_CALL + "\\(absent\\.bin\\) failed"))) << run.out;
    // The reason for the front end names the file and the system's cause.
    EXPECT_EQ(report.reason().rfind("can't open absent.bin: ", 0), 0u) << report.reason();
#ifndef _WIN32
    EXPECT_EQ(report.reason(), "can't open absent.bin: No such file or directory");
#endif
}

// The layer keeps no failure of its own: a failed call's reason and error
// line are in the report it was handed and in no other, and an open starts
// its report's reason afresh.
TEST_F(PlainFile, AFailureStaysInTheReportItWasHanded) {
    Report failed, other;
    EXPECT_EQ(capture_device(failed, [&] { return device_open("absent.bin", failed); }).result, -1);
    EXPECT_FALSE(failed.reason().empty());
    EXPECT_FALSE(failed.lines().empty());
    other.set_reason("left by an earlier call");
    const int fd = device_open(path_.c_str(), other);
    ASSERT_GE(fd, 1) << other.reason();
    EXPECT_EQ(other.reason(), "");
    EXPECT_TRUE(other.lines().empty());
    EXPECT_TRUE(device_close(fd, other));
}

// Paths travel as UTF-8; on Windows they reach the system as UTF-16.
TEST_F(PlainFile, NameOutsideAsciiOpens) {
    Report report;
    const std::u8string name = u8"\u4e61 x_y.bin";
    write_bytes(dir_.path() / std::filesystem::path(name), Bytes(512, 0x5a));
    const std::string utf8(name.begin(), name.end());
    const int fd = device_open(utf8.c_str(), report);
    ASSERT_GE(fd, 1) << report.reason();
    unsigned char byte = 0;
    EXPECT_TRUE(device_read_sectors(fd, &byte, 0, 511, 1, report));
    EXPECT_EQ(byte, 0x5a);
    EXPECT_TRUE(device_close(fd, report));
}

TEST(DeviceNames, HdNamesMapWithoutOpeningAnything) {
    Report report;
    int disk = -7, partition = -7;
    EXPECT_TRUE(logical_to_physical("(hd2)", &disk, &partition, report));
    EXPECT_EQ(disk, 2);
    EXPECT_EQ(partition, -1);
    EXPECT_TRUE(logical_to_physical("(hd1,4)", &disk, &partition, report));
    EXPECT_EQ(disk, 1);
    EXPECT_EQ(partition, 4);
    EXPECT_FALSE(logical_to_physical("(fd0)", &disk, &partition, report));
}

#ifndef _WIN32
namespace {

void put_le32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

// A partition table entry in a 512-byte boot record.
void put_entry(Bytes& record, int slot, unsigned char type, std::uint32_t first, std::uint32_t count) {
    const std::size_t at = 446 + 16 * static_cast<std::size_t>(slot);
    record[at + 4] = type;
    put_le32(record, at + 8, first);
    put_le32(record, at + 12, count);
    record[510] = 0x55;
    record[511] = 0xaa;
}

constexpr std::uint32_t HIGH_PRIMARY = 0x80000800u;    // past 2^31: a disk over 1 TiB
constexpr std::uint32_t EXTENDED = 0xfffff000u;        // its logical drive starts past 2^32
constexpr std::uint32_t LOGICAL_OFFSET = 0x2000u;

// A sparse disk image named as (hd0) through ZENTRIX_DISKS: a FAT32 primary
// partition starting at sector 2^31 + 2048, and an extended partition whose
// logical drive, (hd0,4), starts at sector 2^32 + 4096.
class LargeDisk : public testing::Test {
protected:
    void SetUp() override {
        disk_ = (dir_.path() / "large.img").string();
        Bytes mbr(512), ebr(512), first(512);
        put_entry(mbr, 0, 0x0c, HIGH_PRIMARY, 0x100000);
        put_entry(mbr, 1, 0x05, EXTENDED, 0x4000);
        put_entry(ebr, 0, 0x06, LOGICAL_OFFSET, 0x800);
        const std::string mark = "first sector of the high partition";
        std::copy(mark.begin(), mark.end(), first.begin());
        std::fstream file(disk_, std::ios::out | std::ios::binary);
        file.write(reinterpret_cast<const char*>(mbr.data()), 512);
        file.seekp(static_cast<std::streamoff>(std::uint64_t{HIGH_PRIMARY} * 512));
        file.write(reinterpret_cast<const char*>(first.data()), 512);
        file.seekp(static_cast<std::streamoff>(std::uint64_t{EXTENDED} * 512));
        file.write(reinterpret_cast<const char*>(ebr.data()), 512);
        ASSERT_TRUE(file) << "no sparse file of 2 TiB here";
        use_device_settings({disk_});
    }
    void TearDown() override { use_device_settings({}); }
    WorkDir dir_;
    std::string disk_;
};

}  // namespace

TEST_F(LargeDisk, PartitionPast2To31OpensAtItsStart) {
    Report report;
    const int fd = device_open("(hd0,0)", report);
    ASSERT_GE(fd, 1) << report.reason();
    EXPECT_EQ(device_part_start(fd), HIGH_PRIMARY);
    char text[64] = {};
    ASSERT_TRUE(device_read_sectors(fd, text, 0, 0, sizeof text - 1, report));
    EXPECT_EQ(std::string(text), "first sector of the high partition");
    EXPECT_TRUE(device_close(fd, report));
}

TEST_F(LargeDisk, PartitionPast2To32FailsWithItsReason) {
    Report report;
    const Captured run = capture_device(report, [&] { return device_open("(hd0,4)", report); });
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(report.reason(), "(hd0,4) starts at sector 4294971392, past the last sector number a boot file can "
                                "hold (2^32 - 1)");
    // The descriptor went back: the next open gets the first slot.
    const int fd = device_open("(hd0)", report);
    EXPECT_EQ(fd, 1);
    EXPECT_TRUE(device_close(fd, report));
}

TEST_F(LargeDisk, SlotAndDiskPastTheListsAreNotFound) {
    Report report;
    EXPECT_EQ(capture_device(report, [&] { return device_open("(hd0,8)", report); }).result, -1);
    EXPECT_EQ(report.reason(), "partition 8 not found on drive 0 (" + disk_ + ")");
    EXPECT_EQ(capture_device(report, [&] { return device_open("(hd1)", report); }).result, -1);
    EXPECT_EQ(report.reason(), "there is no disk (hd1); the disks are " + disk_);
}

// A path on a mount that has no block device under it is told in Linux
// terms: the folder, the file system, and what it lacks.
TEST(LinuxCauses, FolderOnTmpfsIsNotOnABlockDevice) {
    Report report;
    if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";
    int disk = 0, partition = 0;
    EXPECT_EQ(capture_device(report, [&] {
                  return logical_to_physical("/dev/shm/quorvex-absent/b.dsk", &disk, &partition, report);
              }).result,
              0);
    EXPECT_EQ(report.reason(), "the folder /dev/shm/quorvex-absent is on tmpfs, not on a block device");
    // The blocklist builder names such a mount by its mount point.
    std::string device, inner;
    ASSERT_TRUE(split_volume_path("/dev/shm/b.dsk", device, inner));
    EXPECT_EQ(device, "/dev/shm");
    EXPECT_EQ(capture_device(report, [&] { return device_open(device.c_str(), report); }).result, -1);
    EXPECT_EQ(report.reason(), "the folder /dev/shm is on tmpfs, not on a block device");
}
#endif
