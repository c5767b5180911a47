// Which (hdN,M) a volume is, on disks that sfdisk partitioned at test time
// (make_mbr_disks.py): primaries, logical drives, an extended partition in
// the first slot, a primary in the fourth slot after an empty third, and a
// 1.5 TiB disk with partitions past 1 TiB, and two disks with the same
// partitions (twins: the same start and length). One table of answers
// serves both device layers:
//  - Windows: logical_to_physical asks a stand-in for the system's disk
//    queries (Wine's volumes answer them with ERROR_NOT_SUPPORTED) that
//    answers as Windows does for an MBR disk: a volume's partition
//    information from sfdisk's own listing of it, the number of its disk,
//    a disk's layout from the master and extended boot records read from
//    the image here.
//  - Linux: the partition table as the Linux layer reads it (mbr_layout),
//    matched by start and length as its logical_to_physical does.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture.h"
#include "device_capture.h"
#include "device.h"
#ifdef _WIN32
#include "win32_disk_port.h"
#else
#include "mbr_layout.h"
#endif

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const fs::path disks_dir = MBR_DISKS;

// The disks in BIOS order: PhysicalDrive0 is (hd0) and so on.
const char* const DISKS[] = {"primaries.img", "logicals.img", "extended-first.img", "fourth-primary.img",
                             "big.img",       "twin-a.img",   "twin-b.img"};

struct Mapped {
    const char* image;
    int number;  // sfdisk's partition number: 1 to 4 primaries, 5 on logical drives
    int disk;
    int partition;
};

void PrintTo(const Mapped& m, std::ostream* os) { *os << m.image << " partition " << m.number; }

// Windows lists four slots per partition table, the master boot record's
// first, empty slots and links included: logical drives count from 4 by 4.
const Mapped MAPPED[] = {
    {"primaries.img", 1, 0, 0},      {"primaries.img", 2, 0, 1},      {"primaries.img", 3, 0, 2},
    {"logicals.img", 1, 1, 0},       {"logicals.img", 5, 1, 4},       {"logicals.img", 6, 1, 8},
    {"logicals.img", 7, 1, 12},      {"extended-first.img", 2, 2, 1}, {"extended-first.img", 5, 2, 4},
    {"extended-first.img", 6, 2, 8}, {"fourth-primary.img", 1, 3, 0}, {"fourth-primary.img", 2, 3, 1},
    {"fourth-primary.img", 4, 3, 3}, {"big.img", 1, 4, 0},            {"big.img", 2, 4, 1},
    {"big.img", 5, 4, 4},            {"twin-a.img", 1, 5, 0},         {"twin-a.img", 2, 5, 1},
    {"twin-b.img", 1, 6, 0},         {"twin-b.img", 2, 6, 1},
};

// A volume as sfdisk lists it (volumes.txt).
struct Volume {
    std::string image;
    int number = 0;
    std::int64_t start = 0;  // sectors
    std::int64_t size = 0;
    int type = 0;
};

std::vector<Volume> listed_volumes() {
    std::vector<Volume> volumes;
    std::ifstream in(disks_dir / "volumes.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Volume v;
        fields >> v.image >> v.number >> v.start >> v.size >> std::hex >> v.type;
        if (fields) volumes.push_back(v);
    }
    return volumes;
}

bool sector_of(const std::string& image, std::int64_t lba, unsigned char* sector) {
    std::ifstream in(disks_dir / image, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(lba * 512));
    in.read(reinterpret_cast<char*>(sector), 512);
    return static_cast<bool>(in);
}

class DriveMapping : public testing::TestWithParam<Mapped> {
protected:
    void SetUp() override {
        volumes_ = listed_volumes();
        // ctest makes them first (mbr_disks); a run without them is no pass.
        ASSERT_EQ(volumes_.size(), std::size(MAPPED)) << "no disks in " << disks_dir << ": make_mbr_disks.py makes them";
    }
    const Volume* volume_of(const Mapped& m) const {
        for (const Volume& v : volumes_)
            if (v.image == m.image && v.number == m.number) return &v;
        return nullptr;
    }
    std::vector<Volume> volumes_;
};

#ifdef _WIN32

std::uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool container(unsigned char type) { return type == 0x05 || type == 0x0f || type == 0x85; }

// A disk's layout as Windows gives it for an MBR disk: four entries per
// table in chain order; a logical drive placed from its own extended boot
// record, a link from the extended partition's start; partition numbers
// counted over the entries that hold a volume.
bool layout_of(const std::string& image, DRIVE_LAYOUT_INFORMATION& info, DWORD room) {
    unsigned char sector[512];
    if (!sector_of(image, 0, sector)) return false;
    info.Signature = le32(sector + 440);
    info.PartitionCount = 0;
    DWORD number = 0;
    std::int64_t extended = -1, record = 0;
    for (int table = 0; table == 0 || record > 0; ++table) {
        if (table > 0 && !sector_of(image, record, sector)) return false;
        std::int64_t next = 0;
        for (int i = 0; i < 4; ++i) {
            if (info.PartitionCount >= room) return true;
            const unsigned char* e = sector + 446 + 16 * i;
            PARTITION_INFORMATION& p = info.PartitionEntry[info.PartitionCount++];
            std::memset(&p, 0, sizeof p);
            const unsigned char type = e[4];
            if (type == 0) continue;
            const std::int64_t relative = le32(e + 8);
            std::int64_t start = record + relative;
            if (container(type)) {
                if (table == 0 && extended < 0) extended = relative;
                if (table > 0) {
                    start = extended + relative;
                    if (next == 0) next = start;
                }
            } else {
                p.PartitionNumber = ++number;
                p.RecognizedPartition = TRUE;
            }
            p.StartingOffset.QuadPart = start * 512;
            p.PartitionLength.QuadPart = static_cast<std::int64_t>(le32(e + 12)) * 512;
            p.HiddenSectors = static_cast<DWORD>(relative);
            p.PartitionType = type;
            p.BootIndicator = e[0] == 0x80;
        }
        record = table == 0 ? (extended > 0 ? extended : 0) : next;
    }
    return true;
}

// The stand-in: drive letters C:, D: ... name the listed volumes in order,
// PhysicalDriveN the disks. Handles: 0x100 + volume index, 0x200 + disk.
struct StandIn {
    std::vector<Volume> volumes;
    int open_handles = 0;
    bool layout_unsupported = false;       // as Wine answers
    bool disk_number_unsupported = false;  // as Wine and Windows NT 4 answer
    int named_disk = -1;                   // when >= 0, the disk named for every volume
    Volume stray;                     // the volume of letter Z:, on no disk
};

StandIn* stand_in = nullptr;

std::intptr_t open_device(const char* path) {
    unsigned drive = 0;
    std::intptr_t handle = 0;
    if (std::sscanf(path, "\\\\.\\PhysicalDrive%u", &drive) == 1) {
        if (drive < std::size(DISKS)) handle = 0x200 + drive;
    } else if (std::strlen(path) == 6 && std::strncmp(path, "\\\\.\\", 4) == 0 && path[5] == ':') {
        const int letter = std::toupper(static_cast<unsigned char>(path[4]));
        if (letter == 'Z') handle = 0x1ff;
        else if (letter >= 'C' && static_cast<unsigned>(letter - 'C') < stand_in->volumes.size())
            handle = 0x100 + (letter - 'C');
    }
    if (handle == 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    ++stand_in->open_handles;
    return handle;
}

int partition_info(std::intptr_t handle, PARTITION_INFORMATION* info) {
    if (handle < 0x100 || handle > 0x1ff) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return 0;
    }
    const Volume& v = handle == 0x1ff ? stand_in->stray : stand_in->volumes[handle - 0x100];
    std::memset(info, 0, sizeof *info);
    info->StartingOffset.QuadPart = v.start * 512;
    info->PartitionLength.QuadPart = v.size * 512;
    info->HiddenSectors = static_cast<DWORD>(v.start);
    info->PartitionNumber = static_cast<DWORD>(v.number);
    info->PartitionType = static_cast<BYTE>(v.type);
    info->RecognizedPartition = TRUE;
    return 1;
}

int volume_disk(std::intptr_t handle, DWORD* disk) {
    if (handle < 0x100 || handle >= 0x1ff || stand_in->disk_number_unsupported) {
        SetLastError(handle == 0x1ff ? ERROR_INVALID_FUNCTION : ERROR_NOT_SUPPORTED);
        return 0;
    }
    const Volume& v = stand_in->volumes[handle - 0x100];
    for (DWORD n = 0; n < std::size(DISKS); ++n)
        if (v.image == DISKS[n]) *disk = stand_in->named_disk >= 0 ? static_cast<DWORD>(stand_in->named_disk) : n;
    return 1;
}

int drive_layout(std::intptr_t handle, DriveLayout* layout) {
    std::memset(layout->bytes, 0, sizeof layout->bytes);
    if (handle < 0x200 || handle >= 0x200 + static_cast<std::intptr_t>(std::size(DISKS))) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return 0;
    }
    if (stand_in->layout_unsupported) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    const DWORD room =
        (DriveLayout::BUFFER - offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry)) / sizeof(PARTITION_INFORMATION);
    if (!layout_of(DISKS[handle - 0x200], layout->info, room)) {
        SetLastError(ERROR_READ_FAULT);
        return 0;
    }
    return 1;
}

int close_device(std::intptr_t handle) {
    if (handle == 0 || stand_in->open_handles == 0) return 0;
    --stand_in->open_handles;
    return 1;
}

const DiskQueryPort stand_in_port{open_device, partition_info, volume_disk, drive_layout, close_device};

class WindowsMapping : public DriveMapping {
protected:
    void SetUp() override {
        DriveMapping::SetUp();
        s_.volumes = volumes_;
        s_.stray = {"", 1, 3000, 1000, 7};  // no disk has it
        stand_in = &s_;
        set_disk_query_port(&stand_in_port);
    }
    void TearDown() override {
        set_disk_query_port(nullptr);
        stand_in = nullptr;
    }
    // The drive letter of the listed volume, with a path on it.
    std::string path_on(const Volume* v) const {
        return std::string(1, static_cast<char>('c' + (v - volumes_.data()))) + ":/boot/x.dsk";
    }
    StandIn s_;
};

TEST_P(WindowsMapping, VolumeIsWhereTheLayoutListsIt) {
    Report report;
    const Mapped& m = GetParam();
    const Volume* v = volume_of(m);
    ASSERT_NE(v, nullptr);
    int disk = -9, partition = -9;
    const Captured run =
        capture_device(report, [&] { return logical_to_physical(path_on(v).c_str(), &disk, &partition, report); });
    EXPECT_EQ(run.result, 1) << run.out << report.reason();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(disk, m.disk);
    EXPECT_EQ(partition, m.partition);
    EXPECT_EQ(s_.open_handles, 0);
}

INSTANTIATE_TEST_SUITE_P(Disks, WindowsMapping, testing::ValuesIn(MAPPED));

// The stand-in's layouts themselves: four entries per table, the extended
// links in their slots, a 64-bit offset past 1 TiB.
TEST(WindowsLayout, FourEntriesPerTableAndOffsetsPastOneTebibyte) {
    DriveLayout layout;
    ASSERT_TRUE(layout_of("logicals.img", layout.info, 319));
    EXPECT_EQ(layout.count(), 16u);  // the master boot record and three extended ones
    EXPECT_EQ(layout.info.PartitionEntry[1].PartitionType, 0x0f);
    EXPECT_EQ(layout.info.PartitionEntry[5].PartitionType, 0x05);  // sfdisk links with type 5
    EXPECT_EQ(layout.info.PartitionEntry[4].PartitionNumber, 2u);
    ASSERT_TRUE(layout_of("big.img", layout.info, 319));
    EXPECT_EQ(layout.info.PartitionEntry[1].StartingOffset.QuadPart, (std::int64_t{1} << 40) + 2048 * 512);
}

// Where the system does not name a volume's disk, the layouts are searched
// by start and length: every volume maps as above but the twins on the
// second disk, which the first disk's twins hide.
TEST_F(WindowsMapping, WithoutTheVolumesDiskTheLayoutsAreSearched) {
    Report report;
    s_.disk_number_unsupported = true;
    for (const Mapped& m : MAPPED) {
        SCOPED_TRACE(testing::PrintToString(m));
        int disk = -9, partition = -9;
        const Captured run =
            capture([&] { return logical_to_physical(path_on(volume_of(m)).c_str(), &disk, &partition, report); });
        EXPECT_EQ(run.result, 1) << run.out << report.reason();
        EXPECT_EQ(disk, m.image == std::string("twin-b.img") ? m.disk - 1 : m.disk);
        EXPECT_EQ(partition, m.partition);
    }
    EXPECT_EQ(s_.open_handles, 0);
}

// A disk named by the system whose layout lacks the volume: no other disk's
// twin is taken in its place.
TEST_F(WindowsMapping, NamedDiskWithoutTheVolumeIsNotSearchedPast) {
    Report report;
    s_.named_disk = 0;
    const Volume* v = volume_of(MAPPED[3]);  // logicals.img, partition 1
    int disk = -9, partition = -9;
    const Captured run = capture([&] { return logical_to_physical(path_on(v).c_str(), &disk, &partition, report); });
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(report.reason(), "the system names \\\\.\\PhysicalDrive0 as the disk of the volume \\\\.\\" +
                                   path_on(v).substr(0, 2) + ", but its partition layout does not list it");
    EXPECT_EQ(s_.open_handles, 0);
}

TEST_F(WindowsMapping, VolumeOnNoDiskIsNotMapped) {
    Report report;
    int disk = -9, partition = -9;
    const Captured run =
        capture_device(report, [&] { return logical_to_physical("z:/boot/x.dsk", &disk, &partition, report); });
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(report.reason(), "no physical drive holds the volume \\\\.\\z:");
    EXPECT_EQ(s_.open_handles, 0);
}

// What Wine answers: the search ends at the first disk with the error line.
TEST_F(WindowsMapping, UnreadableLayoutEndsTheSearch) {
    Report report;
    s_.layout_unsupported = true;
    int disk = -9, partition = -9;
    const Captured run =
        capture_device(report, [&] { return logical_to_physical("c:/boot/x.dsk", &disk, &partition, report); });
    EXPECT_EQ(run.result, 0);
    EXPECT_NE(run.out.find("logical_to_physical"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("ioctl failed"), std::string::npos) << run.out;
    EXPECT_EQ(report.reason().rfind("no partition layout for \\\\.\\PhysicalDrive0: ", 0), 0u) << report.reason();
    EXPECT_EQ(s_.open_handles, 0);
}

TEST_F(WindowsMapping, UnopenableVolumeIsNotMapped) {
    Report report;
    int disk = -9, partition = -9;
    const Captured run =
        capture_device(report, [&] { return logical_to_physical("y:/x.dsk", &disk, &partition, report); });
    EXPECT_EQ(run.result, 0);
    EXPECT_NE(run.out.find("CreateFile(y:/x.dsk) failed"), std::string::npos) << run.out;
    EXPECT_EQ(s_.open_handles, 0);
}

#else

using LinuxMapping = DriveMapping;

// The Linux layer's own reading of each disk, matched by start and length.
TEST_P(LinuxMapping, VolumeIsWhereTheLayoutListsIt) {
    const Mapped& m = GetParam();
    const Volume* v = volume_of(m);
    ASSERT_NE(v, nullptr);
    std::vector<LayoutEntry> entries;
    ASSERT_TRUE(read_mbr_layout(
        [&](std::int64_t lba, unsigned char* sector) { return sector_of(m.image, lba, sector); }, entries));
    int found = -1;
    for (std::size_t i = 0; i < entries.size() && found < 0; ++i)
        if (entries[i].start == v->start * 512 && entries[i].length == v->size * 512) found = static_cast<int>(i);
    EXPECT_EQ(DISKS[m.disk], std::string(m.image));
    EXPECT_EQ(found, m.partition);
}

INSTANTIATE_TEST_SUITE_P(Disks, LinuxMapping, testing::ValuesIn(MAPPED));

#endif

}  // namespace
