// The Linux device layer and the configurator on real file systems: a disk
// image partitioned by sfdisk, its partitions made block devices by losetup,
// formatted by mkfs and mounted through FUSE. The listed sectors are checked
// against the files as sleuthkit reads them from the disk image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "device_words.h"
#include "capture.h"
#include "device_capture.h"
#include "device.h"
#include "layout.h"
#include "loop_disk_suite.h"
#include "run_process.h"
#include "work_dir.h"
#include "device_session.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string zentrix = QUORVEX_ZENTRIX;

class OnLoopDisk : public LoopDiskSuite {
protected:
    void SetUp() override {
        LoopDiskSuite::SetUp();
        if (IsSkipped()) return;
        use_device_settings({disk_->image()});
    }
    void TearDown() override { use_device_settings({}); }

    static Partition& partition(int i) { return disk_->partitions()[static_cast<std::size_t>(i)]; }
    static ProcessOptions with_disk_map() {
        ProcessOptions options;
        options.environment = {{"ZENTRIX_DISKS", disk_->image()}};
        return options;
    }
    static Bytes disk_bytes(std::int64_t sector, std::int64_t count) {
        std::ifstream in(disk_->image(), std::ios::binary);
        in.seekg(sector * 512);
        Bytes bytes(static_cast<std::size_t>(count * 512));
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }

};

// Copies by plain reads and writes: fusefat offers no more.
void copy_into(const fs::path& from, const fs::path& to) { write_bytes(to, read_bytes(from)); }

// The folder that a test uses on a volume.
std::string folder_on(const Partition& p, const std::string& name) {
    const std::string folder = p.mount + "/" + name;
    fs::create_directories(folder);
    return folder;
}

struct MapCase {
    const char* name;
    int partition;  // index in the disk's partitions
    int number;     // (hd0,M)
};

class Mapping : public OnLoopDisk, public testing::WithParamInterface<MapCase> {};

const auto map_cases = testing::Values(MapCase{"primary", 0, 0}, MapCase{"first_logical", 1, 4},
                                       MapCase{"second_logical", 2, 8}, MapCase{"ntfs_primary", 3, 2});
const auto map_name = [](const auto& info) { return std::string(info.param.name); };

}  // namespace

TEST_P(Mapping, PathOnTheVolumeMapsToItsSlot) {
    Report report;
    const Partition& p = partition(GetParam().partition);
    const std::string path = folder_on(p, "map") + "/file.dsk";
    int disk = -1, part = -1;
    EXPECT_TRUE(logical_to_physical(path.c_str(), &disk, &part, report));
    EXPECT_EQ(disk, 0);
    EXPECT_EQ(part, GetParam().number);

    // The configurator's echo line shows the same, without -d.
    const ProcessResult run = run_process(zentrix, {"-1", path, "-2", path}, with_disk_map());
    EXPECT_NE(run.out.find("-d: (hd0," + std::to_string(GetParam().number) + ")\n"), std::string::npos) << run.out;
}

// A volume on a disk that the disk list leaves out can't be mapped, and the
// reason names the volume and the disks there are.
TEST_P(Mapping, DiskLeftOutOfTheListIsNamed) {
    Report report;
    const Partition& p = partition(GetParam().partition);
    const std::string path = folder_on(p, "map") + "/file.dsk";
    const fs::path other = fs::temp_directory_path() / "quorvex-other-disk.img";
    write_bytes(other, Bytes(4096));
    use_device_settings({other.string()});
    int disk = -1, part = -1;
    EXPECT_EQ(capture_device(report, [&] { return logical_to_physical(path.c_str(), &disk, &part, report); }).result,
              0);
    EXPECT_EQ(report.reason(), "the disk holding " + p.loop + " is not among the disks (" + other.string() +
                                    "); ZENTRIX_DISKS names them");
    fs::remove(other);
}

TEST_P(Mapping, VolumeAndPartitionReadTheSameSectors) {
    Report report;
    const Partition& p = partition(GetParam().partition);
    disk_->sync();
    const std::string by_slot = "(hd0," + std::to_string(GetParam().number) + ")";
    const int slot = device_open(by_slot.c_str(), report);
    const int volume = device_open(p.loop.c_str(), report);
    const int whole = device_open("(hd0)", report);
    ASSERT_GE(slot, 1);
    ASSERT_GE(volume, 1);
    ASSERT_GE(whole, 1);
    EXPECT_EQ(device_part_start(slot), p.start);
    EXPECT_EQ(device_part_start(volume), p.start);
    EXPECT_EQ(device_part_start(whole), 0);

    // 100 bytes at byte 700 of sector 10: 5,820 bytes into the volume.
    unsigned char through_slot[100], through_volume[100], through_disk[100];
    EXPECT_TRUE(device_read_sectors(slot, through_slot, 10, 700, 100, report));
    EXPECT_TRUE(device_read_sectors(volume, through_volume, 10, 700, 100, report));
    EXPECT_TRUE(device_read_sectors(whole, through_disk, static_cast<std::int32_t>(p.start) + 10, 700, 100, report));
    const Bytes image = disk_bytes(p.start + 10, 2);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(through_slot[i], image[700 + i]) << i;
        ASSERT_EQ(through_volume[i], image[700 + i]) << i;
        ASSERT_EQ(through_disk[i], image[700 + i]) << i;
    }
    // The volume's boot sector is where the slot says.
    unsigned char boot[512];
    EXPECT_TRUE(device_read_sectors(slot, boot, 0, 0, 512, report));
    EXPECT_EQ(boot[510], 0x55);
    EXPECT_EQ(boot[511], 0xaa);
    EXPECT_TRUE(device_close(slot, report));
    EXPECT_TRUE(device_close(volume, report));
    EXPECT_TRUE(device_close(whole, report));
}

INSTANTIATE_TEST_SUITE_P(SlotsAsWindowsCountsThem, Mapping, map_cases, map_name);

TEST_F(OnLoopDisk, SlotsPastTheLayoutAreNotFound) {
    Report report;
    // Four slots for the MBR and four for each of the two extended records.
    for (const char* number : {"12", "-1"}) {
        const std::string name = std::string("(hd0,") + number + ")";
        const Captured run = capture_device(report, [&] { return device_open(name.c_str(), report); });
        EXPECT_EQ(run.result, -1) << name;
        EXPECT_EQ(run.out, std::string("partition ") + number + " not found on drive 0");
    }
    const int last = device_open("(hd0,11)", report);
    EXPECT_GE(last, 1) << "an empty slot still opens";
    EXPECT_TRUE(device_close(last, report));
}

TEST_F(OnLoopDisk, DiskOutsideTheMapCannotBeOpened) {
    Report report;
    const Captured run = capture_device(report, [&] { return device_open("(hd1,0)", report); });
    EXPECT_EQ(run.result, -1);
    EXPECT_TRUE(std::regex_search(run.out, std::regex("^" + DEVICE_MODULE + "\\(\\d+\\):win32_open\\t[^\\n]+ " + OPEN_CALL + "\\(\\(hd1,0\\)\\) failed\\n$")))
        << run.out;
}

// Every disk, partition and volume is opened for reading only: the run is
// traced and each open of the disk image or a loop device is looked at.
TEST_F(OnLoopDisk, ConfiguratorOpensNoDeviceForWriting) {
    if (shell("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
    WorkDir work;
    const std::string folder = folder_on(partition(1), "traced");
    copy_into(work.stage1(), folder + "/stage1.bin");
    copy_into(work.loader(), folder + "/loader.dsk");
    const std::string image = work.make_image("floppy.img", layout::IMAGE_SIZE_1440K);
    copy_into(image, folder + "/floppy.img");
    const std::string log = (work.path() / "trace.log").string();

    ProcessResult run = run_process("/usr/bin/env",
                                    {"strace", "-f", "-qq", "-e", "trace=open,openat,openat2,creat", "-o", log, zentrix,
                                     "-1", folder + "/stage1.bin", "-2", folder + "/loader.dsk", "-i", folder + "/floppy.img"},
                                    with_disk_map());
    std::ifstream in(log);
    std::string line;
    int device_opens = 0;
    while (std::getline(in, line)) {
        if (line.find("/dev/loop") == std::string::npos && line.find(disk_->image()) == std::string::npos) continue;
        ++device_opens;
        EXPECT_EQ(line.find("O_WRONLY"), std::string::npos) << line;
        EXPECT_EQ(line.find("O_RDWR"), std::string::npos) << line;
        EXPECT_EQ(line.find("creat("), std::string::npos) << line;
    }
    EXPECT_GT(device_opens, 0) << "the trace shows no open of the disk or its volumes:\n" << run.out;
}

namespace {

// The runs of a blocklist text, as (first sector, count).
std::vector<std::pair<std::int64_t, std::int64_t>> runs_of(const std::string& text) {
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    const std::regex run("(-?\\d+)\\+(\\d+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), run); it != std::sregex_iterator(); ++it)
        runs.emplace_back(std::stoll((*it)[1]), std::stoll((*it)[2]));
    return runs;
}

// The text of a line "<label>(<text>)".
std::string listed(const std::string& out, const std::string& label) {
    const std::size_t at = out.find("\n" + label + "(");
    if (at == std::string::npos) return "";
    const std::size_t from = at + label.size() + 2;
    return out.substr(from, out.find(")\n", from) - from);
}

}  // namespace

class WholeInstall : public OnLoopDisk, public testing::WithParamInterface<MapCase> {
protected:
    // The file as sleuthkit reads it from the disk image, knowing nothing
    // of this project.
    Bytes as_sleuthkit_reads(const Partition& p, const std::string& path) {
        // The type is named: a FAT32 this small has fewer clusters than
        // sleuthkit's guess expects.
        const std::string where = "-f " + p.kind + " -o " + std::to_string(p.start) + " " + disk_->image();
        std::string inode = shell_output("ifind " + where + " -n '" + path + "' 2>/dev/null");
        while (!inode.empty() && (inode.back() == '\n' || inode.back() == ' ')) inode.pop_back();
        if (inode.empty()) return {};
        const std::string out = shell_output("icat " + where + " " + inode + " 2>/dev/null");
        return Bytes(out.begin(), out.end());
    }
    // The listed sectors, read from the disk image, hold the file's bytes
    // in order; past its end only the slack of its last cluster follows.
    void expect_sectors_hold(const std::string& text, const Bytes& file) {
        ASSERT_FALSE(file.empty());
        Bytes gathered;
        for (auto [start, count] : runs_of(text)) {
            const Bytes part = disk_bytes(start, count);
            gathered.insert(gathered.end(), part.begin(), part.end());
        }
        ASSERT_GE(gathered.size(), file.size()) << text;
        EXPECT_LT(gathered.size() - file.size(), 64u * 1024) << text;
        EXPECT_TRUE(std::equal(file.begin(), file.end(), gathered.begin())) << text;
    }
};

TEST_P(WholeInstall, ListsTheSectorsThatHoldTheFiles) {
    const Partition& p = partition(GetParam().partition);
    WorkDir work;
    const std::string name = std::string("install-") + GetParam().name;
    const std::string folder = folder_on(p, name);
    copy_into(work.stage1(), folder + "/stage1.bin");
    copy_into(work.loader(), folder + "/loader.dsk");
    copy_into(work.make_image("floppy.img", layout::IMAGE_SIZE_1440K), folder + "/floppy.img");

    const ProcessResult run = run_process(
        zentrix, {"-1", folder + "/stage1.bin", "-2", folder + "/loader.dsk", "-i", folder + "/floppy.img"}, with_disk_map());
    ASSERT_EQ(run.exit_code, 1) << run.out << run.err;
    const std::string device = "(hd0," + std::to_string(GetParam().number) + ")";
    EXPECT_EQ(run.out.rfind("Your Command Parameters Are :\n-d: " + device + "\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\ndisk image size 1440k\nimage check: CRC-32 "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" stored\nverified " + std::to_string(layout::LOADER_SIZE / layout::SECTOR_SIZE) +
                           " sectors of the loader and 2880 of the image on the disk\n"),
              std::string::npos)
        << run.out;

    disk_->sync();
    const Bytes loader = as_sleuthkit_reads(p, "/" + name + "/loader.dsk");
    const Bytes image = as_sleuthkit_reads(p, "/" + name + "/floppy.img");
    const Bytes stage1 = as_sleuthkit_reads(p, "/" + name + "/stage1.bin");
    expect_sectors_hold(listed(run.out, "stage2"), loader);
    expect_sectors_hold(listed(run.out, "disk image"), image);

    // What the boot code will read: the boot record points at the loader's
    // first sector, and each slot of the image table at its image sector
    // (each sector of the made image begins with its own number).
    ASSERT_GE(stage1.size(), 512u);
    const std::uint32_t first = le(stage1, layout::STAGE1_STAGE2_SECTOR, 4);
    EXPECT_TRUE(std::equal(loader.begin(), loader.begin() + 512, disk_bytes(first, 1).begin()));
    ASSERT_GE(loader.size(), layout::IMAGE_TABLE + 4 * 2881);
    for (std::uint32_t i = 0; i < 2880; ++i) {
        const std::uint32_t sector = le(loader, layout::IMAGE_TABLE + 4 * i, 4);
        ASSERT_EQ(le(disk_bytes(sector, 1), 0, 4), i) << "image table slot " << i;
    }
    EXPECT_EQ(le(loader, layout::IMAGE_TABLE + 4 * 2880, 4), 0u);
}

INSTANTIATE_TEST_SUITE_P(OnEachVolume, WholeInstall, map_cases, map_name);

namespace {

struct FailureCase {
    const char* name;
    const char* stage1;   // "ours" or bytes of a foreign file
    std::size_t loader;   // bytes of the loader; 0: the built one
    std::int64_t image;   // bytes of the image; -1: absent
    std::string last_line;
};

class FailureRows : public OnLoopDisk, public testing::WithParamInterface<FailureCase> {};

}  // namespace

TEST_P(FailureRows, EndWithTheirMessageAndExitZero) {
    const FailureCase& c = GetParam();
    WorkDir work;
    const std::string folder = folder_on(partition(1), std::string("fail-") + c.name);
    if (std::string(c.stage1) == "ours") copy_into(work.stage1(), folder + "/stage1.bin");
    else write_bytes(folder + "/stage1.bin", Bytes(512, 0x41));
    if (c.loader == 0) copy_into(work.loader(), folder + "/loader.dsk");
    else write_bytes(folder + "/loader.dsk", Bytes(c.loader, 0x90));
    if (c.image >= 0) copy_into(work.make_image("floppy.img", static_cast<std::size_t>(c.image)), folder + "/floppy.img");

    const ProcessResult run = run_process(
        zentrix, {"-1", folder + "/stage1.bin", "-2", folder + "/loader.dsk", "-i", folder + "/floppy.img"}, with_disk_map());
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_GE(run.out.size(), c.last_line.size());
    EXPECT_EQ(run.out.substr(run.out.size() - c.last_line.size()), c.last_line) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    OnFat16, FailureRows,
    testing::Values(FailureCase{"foreign_stage1", "foreign", 0, 1474560, "configuring stage1 failed\n"},
                    // Too short to hold the start sector.
                    FailureCase{"short_loader", "ours", 100, 1474560, "configuring stage2 failed\n"},
                    FailureCase{"image_too_large", "ours", 0, 3000000, "configuring disk image failed\n"},
                    FailureCase{"image_of_an_odd_size", "ours", 0, 1474561, "patch for 2880k disk image failed\n"},
                    FailureCase{"image_absent", "ours", 0, -1, "configuring disk image failed\n"}),
    [](const auto& info) { return std::string(info.param.name); });
