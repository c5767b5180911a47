// The Windows 9x branch of the device layer, with a stand-in for vwin32 in
// place of the system: it carries out INT 21h function 7305h packets by
// reading sectors from volume images that mkfs.fat, mtools and mkntfs made
// at test time (make_9x_volumes.py), one image per DOS drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "capture.h"
#include "device_capture.h"
#include "device.h"
#include "file_sectors.h"
#include "win9x_device.h"
#include "work_dir.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const fs::path volumes = WIN9X_VOLUMES;

struct Request {
    int drive;
    std::uint32_t start;
    std::uint32_t count;
    bool operator==(const Request&) const = default;
};

void PrintTo(const Request& r, std::ostream* os) { *os << "drive " << r.drive << " " << r.start << "+" << r.count; }

// The stand-in: DOS drives served from image files, the calls it was given,
// and the memory it was shown (a "linear address" is an index into it, so
// that the packet form works in 64-bit programs too).
struct StandIn {
    std::map<int, fs::path> drives;
    bool vwin32_opens = true;
    int open_handles = 0;
    std::vector<Request> requests;
    std::vector<const void*> shown;
    std::string misuse;  // a call not made as the system expects it
};

StandIn* stand_in = nullptr;

int says_win9x() { return 1; }

std::intptr_t open_vwin32() {
    if (!stand_in->vwin32_opens) return 0;
    ++stand_in->open_handles;
    return 0x9c;
}

int close_vwin32(std::intptr_t handle) {
    if (handle != 0x9c || stand_in->open_handles == 0) return 0;
    --stand_in->open_handles;
    return 1;
}

std::uint32_t linear(const void* address) {
    stand_in->shown.push_back(address);
    return static_cast<std::uint32_t>(stand_in->shown.size());
}

const void* memory_at(std::uint32_t address) {
    return address >= 1 && address <= stand_in->shown.size() ? stand_in->shown[address - 1] : nullptr;
}

int call_vwin32(std::intptr_t handle, std::uint32_t control, DiocRegisters* r) {
    StandIn& s = *stand_in;
    if (handle != 0x9c || control != VWIN32_DIOC_DOS_DRIVEINFO || r->reg_EAX != 0x7305 || r->reg_ECX != 0xffffffffu ||
        r->reg_ESI != 0 || (r->reg_Flags & 1) == 0) {
        s.misuse = "registers or control code not as for a 7305h read";
        return 0;
    }
    DiskIo packet;
    const void* at = memory_at(r->reg_EBX);
    if (at == nullptr) {
        s.misuse = "EBX names no packet";
        return 0;
    }
    std::memcpy(&packet, at, sizeof packet);
    s.requests.push_back({static_cast<int>(r->reg_EDX), packet.start_sector, packet.count});
    void* buffer = const_cast<void*>(memory_at(packet.buffer));
    const auto drive = s.drives.find(static_cast<int>(r->reg_EDX));
    if (buffer == nullptr || drive == s.drives.end()) return 1;  // carry stays set
    if (buffer == win9x_sector_buffer && packet.count * 512u > WIN9X_BUFFER_BYTES) {
        s.misuse = "a read past the end of win9x_sector_buffer";
        return 1;
    }
    std::ifstream in(drive->second, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(std::uint64_t{packet.start_sector} * 512));
    in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(packet.count) * 512);
    if (!in) return 1;  // past the end of the volume
    r->reg_Flags &= ~1u;
    return 1;
}

const Vwin32Port stand_in_port{says_win9x, open_vwin32, call_vwin32, close_vwin32, linear};

// Drives as the tests use them: A: a floppy of zeros, C: FAT32 with 63
// hidden sectors, D: NTFS, E: a hard-disk volume of zeros.
class Win9x : public testing::Test {
protected:
    void SetUp() override {
        // ctest makes them first (win9x_volumes); a run without them is no pass.
        ASSERT_TRUE(fs::exists(volumes / "fat32.img")) << "no volumes in " << volumes << ": make_9x_volumes.py makes them";
        s_.drives = {{1, volumes / "blank-floppy.img"},
                     {3, volumes / "fat32.img"},
                     {4, volumes / "ntfs.img"},
                     {5, volumes / "blank-disk.img"}};
        stand_in = &s_;
        set_vwin32_port(&stand_in_port);
    }
    void TearDown() override {
        set_vwin32_port(nullptr);
        stand_in = nullptr;
    }

    static Bytes volume_bytes(const char* image, std::uint64_t at, std::size_t count) {
        std::ifstream in(volumes / image, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(at));
        Bytes bytes(count);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
        return bytes;
    }

    StandIn s_;
};

struct OpenCase {
    const char* name;
    const char* device;
    bool vwin32_opens;
    int start;  // the descriptor's start sector; -1: the open fails
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class Opening : public Win9x, public testing::WithParamInterface<OpenCase> {};

// Every failure of the 9x branch is silent: the blocklist builder's outcome
// is what the user sees. Each open leaves no vwin32 handle behind once closed.
TEST_P(Opening, VolumeStartsWhereItsBootSectorSays) {
    Report report;
    const OpenCase& c = GetParam();
    s_.vwin32_opens = c.vwin32_opens;
    const Captured run = capture_device(report, [&] { return device_open(c.device, report); });
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(s_.misuse, "");
    if (c.start < 0) {
        EXPECT_EQ(run.result, -1);
        EXPECT_FALSE(report.reason().empty());
        EXPECT_EQ(s_.open_handles, 0);
        return;
    }
    ASSERT_GE(run.result, 1) << report.reason();
    EXPECT_EQ(device_part_start(run.result), static_cast<std::uint32_t>(c.start));
    EXPECT_TRUE(device_close(run.result, report));
    EXPECT_EQ(s_.open_handles, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Drives, Opening,
    testing::Values(OpenCase{"fat32_with_63_hidden_sectors", "c:", true, 63},
                    // (hdN,M) is DOS drive N + 3, whatever M says.
                    OpenCase{"hd_name_is_dos_drive_3", "(hd0,1)", true, 63},
                    OpenCase{"floppy_without_known_text_opens_at_0", "a:", true, 0},
                    OpenCase{"hard_disk_without_known_text_fails", "e:", true, -1},
                    OpenCase{"ntfs_opens", "d:", true, 2048},
                    OpenCase{"drive_vwin32_serves_no_sectors_of", "f:", true, -1},
                    OpenCase{"vwin32_absent_fails_every_name", "c:", false, -1},
                    OpenCase{"vwin32_absent_fails_hd_names", "(hd0)", false, -1}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReadCase {
    const char* name;
    std::uint32_t sector;
    std::uint32_t byte_offset;
    std::uint32_t byte_count;
    std::vector<Request> requests;  // after the boot sector's
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class Reading : public Win9x, public testing::WithParamInterface<ReadCase> {};

// Sector numbers go to the system as the readers give them (from the start
// of the DOS drive, not the disk), and the bytes come from the right place.
TEST_P(Reading, DeliversTheBytesThroughWholeSectors) {
    Report report;
    const ReadCase& c = GetParam();
    const int fd = device_open("c:", report);
    ASSERT_GE(fd, 1);
    s_.requests.clear();
    Bytes buffer(c.byte_count + 16, 0xee);
    ASSERT_TRUE(device_read_sectors(fd, buffer.data(), c.sector, c.byte_offset, c.byte_count, report));
    EXPECT_EQ(s_.misuse, "");
    EXPECT_EQ(s_.requests, c.requests);
    const Bytes expected = volume_bytes("fat32.img", std::uint64_t{c.sector} * 512 + c.byte_offset, c.byte_count);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin())) << "bytes differ";
    EXPECT_EQ(buffer[c.byte_count], 0xee) << "nothing written past the count";
    EXPECT_TRUE(device_close(fd, report));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, Reading,
    testing::Values(ReadCase{"two_sectors_for_100_bytes_at_offset_700", 10, 700, 100, {{3, 10, 2}}},
                    ReadCase{"one_whole_sector", 7, 0, 512, {{3, 7, 1}}},
                    ReadCase{"the_whole_buffer", 4, 0, 32768, {{3, 4, 64}}},
                    // Larger than the buffer: split, never past its end.
                    ReadCase{"larger_than_the_buffer", 0, 300, 40000, {{3, 0, 64}, {3, 64, 15}}},
                    ReadCase{"offset_past_the_buffer", 5, 40000, 10, {{3, 83, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Win9x, FailedReadReturnsZeroSilently) {
    Report report;
    const int fd = device_open("c:", report);
    ASSERT_GE(fd, 1);
    unsigned char buffer[16];
    const Captured run = capture_device(report, [&] { return device_read_sectors(fd, buffer, 80000, 0, 16, report); });
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(report.reason(), "sector 80000 of drive C: can't be read");
    EXPECT_TRUE(device_close(fd, report));
}

// Plain files are opened as on Windows NT, even here.
TEST_F(Win9x, PlainFileIsReadAsAFile) {
    Report report;
    const int fd = device_open((volumes / "x.dsk").string().c_str(), report);
    ASSERT_GE(fd, 1) << report.reason();
    unsigned char buffer[100];
    EXPECT_TRUE(device_read_sectors(fd, buffer, 2, 700, 100, report));
    const Bytes file = read_bytes(volumes / "x.dsk");
    EXPECT_TRUE(std::equal(buffer, buffer + 100, file.begin() + 2 * 512 + 700));
    EXPECT_TRUE(s_.requests.empty());
    EXPECT_TRUE(device_close(fd, report));
}

// Through the blocklist builder: the FAT reader reads drive C: by DOS drive
// sectors and the runs are raised by the 63 hidden sectors. The listed disk
// sectors, less 63, hold the file's bytes in the image.
TEST_F(Win9x, FatRunsAreRaisedByTheHiddenSectors) {
    Report report;
    const FileSectors listed = list_file_sectors("c:", "boot/x.dsk", report);
    ASSERT_EQ(listed.status, ListStatus::listed) << report.reason();
    EXPECT_EQ(listed.size, 5000u);
    const Bytes file = read_bytes(volumes / "x.dsk");
    Bytes through_runs;
    for (const SectorRun& run : listed.runs) {
        ASSERT_GE(run.start, 63u);
        const Bytes bytes = volume_bytes("fat32.img", std::uint64_t{run.start - 63} * 512, run.count * 512u);
        through_runs.insert(through_runs.end(), bytes.begin(), bytes.end());
    }
    ASSERT_GE(through_runs.size(), file.size());
    EXPECT_TRUE(std::equal(file.begin(), file.end(), through_runs.begin()));

    // The same volume read as a plain image file: the same runs, 63 lower.
    set_vwin32_port(nullptr);
    const FileSectors plain = list_file_sectors((volumes / "fat32.img").string().c_str(), "boot/x.dsk", report);
    ASSERT_EQ(plain.status, ListStatus::listed) << report.reason();
    ASSERT_EQ(plain.runs.size(), listed.runs.size());
    for (std::size_t i = 0; i < plain.runs.size(); ++i) {
        EXPECT_EQ(plain.runs[i].start + 63, listed.runs[i].start) << "run " << i;
        EXPECT_EQ(plain.runs[i].count, listed.runs[i].count) << "run " << i;
    }
}

// NTFS opens, but on Windows 9x the builder reads no NTFS and the FAT reader
// refuses the volume.
TEST_F(Win9x, NtfsVolumeIsNotRead) {
    Report report;
    const FileSectors listed = list_file_sectors("d:", "boot/x.dsk", report);
    EXPECT_EQ(listed.status, ListStatus::not_this_kind) << report.reason();
    EXPECT_TRUE(listed.runs.empty());
    EXPECT_EQ(s_.open_handles, 0);
}

}  // namespace
