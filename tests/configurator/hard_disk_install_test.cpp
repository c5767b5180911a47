// Hard-disk images through the real zentrix on real volumes: images made at
// test time by sfdisk and mkfs.fat (a file put on them with mtools), copied
// onto a FAT32 volume (fusefat) and an NTFS volume (ntfs-3g) with cat, and
// installed. What the install wrote into the loader (the kind, the CHS
// geometry, the size, the run list, the image check) is read back and held
// against sleuthkit's listing of the image file's sectors on the disk and
// against the image's own bytes; `zentrix -c` says intact, and names the
// image once it is moved. An image in more pieces than the run list holds
// is refused with its line and nothing is written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "configure_steps.h"
#include "layout.h"
#include "loop_disk.h"
#include "run_process.h"
#include "work_dir.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string zentrix = QUORVEX_ZENTRIX;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// A raw disk image of `megabytes`, one FAT16 partition from sector 2048 as
// sfdisk lays it out, formatted by mkfs.fat in place (FAT12 or FAT16 as it
// chooses for the size), with one file on it.
bool make_hard_disk_image(const std::string& path, unsigned megabytes, const WorkDir& work) {
    const std::string note = (work.path() / "note.txt").string();
    std::ofstream(note) << "a file on the image's own partition\n";
    return shell("rm -f " + quoted(path) + " && truncate -s " + std::to_string(megabytes) + "M " + quoted(path) +
                 " && echo 'start=2048, type=6' | sfdisk -q " + quoted(path) + " >/dev/null 2>&1 && mkfs.fat "
                 "--offset 2048 " + quoted(path) + " >/dev/null 2>&1 && MTOOLS_SKIP_CHECK=1 mcopy -i " +
                 quoted(path + "@@1M") + " " + quoted(note) + " ::NOTE.TXT") == 0;
}

// The sectors sleuthkit lists for the file at `inner` (a path inside the
// volume) of the partition, as absolute sectors of the disk, in file order.
std::vector<std::uint64_t> sleuthkit_sectors(const LoopDisk& disk, const Partition& p, const std::string& inner) {
    const std::string image = quoted(disk.image()), offset = " -o " + std::to_string(p.start) + " ";
    std::string inode = shell_output("ifind" + offset + "-n " + quoted(inner) + " " + image);
    inode.erase(inode.find_last_not_of(" \n") + 1);
    const std::string listing = shell_output("istat" + offset + image + " " + inode);
    std::vector<std::uint64_t> sectors;
    if (p.kind == "ntfs") {
        // Clusters after the $DATA attribute's line, sectors of the cluster size.
        const std::string stats = shell_output("fsstat" + offset + image);
        std::smatch m;
        if (!std::regex_search(stats, m, std::regex("Cluster Size: ([0-9]+)"))) return {};
        const std::uint64_t per = std::stoull(m[1]) / 512;
        const std::size_t at = listing.find("Type: $DATA");
        if (at == std::string::npos) return {};
        std::istringstream clusters(listing.substr(listing.find('\n', at)));
        for (std::uint64_t cluster; clusters >> cluster;)
            for (std::uint64_t k = 0; k < per; ++k) sectors.push_back(p.start + cluster * per + k);
    } else {
        std::istringstream listed(listing.substr(listing.find("Sectors:") + 8));
        for (std::uint64_t sector; listed >> sector;)
            if (sector != 0) sectors.push_back(p.start + sector);  // sleuthkit pads the last cluster with 0
    }
    return sectors;
}

// The loader's run list as one sector number per entry sector.
std::vector<std::uint64_t> run_list_sectors(const Bytes& loader) {
    std::vector<std::uint64_t> sectors;
    for (std::size_t at = layout::RUN_LIST; le(loader, at + 4, 4) != 0; at += layout::RUN_LIST_ENTRY_SIZE)
        for (std::uint32_t k = 0; k < le(loader, at + 4, 4); ++k) sectors.push_back(le(loader, at, 4) + k);
    return sectors;
}

std::size_t run_list_entries(const Bytes& loader) {
    std::size_t n = 0;
    for (std::size_t at = layout::RUN_LIST; le(loader, at + 4, 4) != 0; at += layout::RUN_LIST_ENTRY_SIZE) ++n;
    return n;
}

// The partition table's CHS values as `file` reads them, for the geometry
// the loader must hold: heads and sectors of the partition's end.
struct FileChs {
    unsigned end_head = 0, end_sector = 0;
    std::uint64_t start = 0, count = 0;
};

FileChs chs_by_file(const std::string& image) {
    const std::string text = shell_output("file -b " + quoted(image));
    std::smatch m;
    FileChs chs;
    if (std::regex_search(text, m, std::regex("end-CHS \\(0x[0-9a-f]+,([0-9]+),([0-9]+)\\), startsector ([0-9]+), "
                                              "([0-9]+) sectors"))) {
        chs = {static_cast<unsigned>(std::stoul(m[1])), static_cast<unsigned>(std::stoul(m[2])), std::stoull(m[3]),
               std::stoull(m[4])};
    }
    return chs;
}

// Moves a file as a defragmenter would: its bytes on other clusters, under
// the same name.
void move_clusters(const std::string& path) {
    ASSERT_EQ(shell("cat " + quoted(path) + " > " + quoted(path + ".new") + " && mv " + quoted(path + ".new") + " " +
                    quoted(path)),
              0);
}

std::string missing_tool() {
    if (const std::string reason = LoopDisk::missing_prerequisite(); !reason.empty()) return reason;
    for (const char* tool : {"mkfs.fat", "mcopy", "ifind", "istat", "fsstat", "file", "python3"})
        if (shell(std::string("command -v ") + tool + " >/dev/null 2>&1") != 0) return std::string("no ") + tool;
    return "";
}

// A FAT32 volume of 512-byte clusters small enough to fill, and an NTFS one,
// shared by a suite's tests; `slot_` is the one a test uses.
class OnHardDiskVolumes : public testing::Test {
protected:
    static void SetUpTestSuite() {
        skip_ = missing_tool();
        if (!skip_.empty()) return;
        disk_ = new LoopDisk(2048 + 73728 + 81920 + 2048,
                             {{2048, 73728, "fat32", "", ""}, {2048 + 73728, 81920, "ntfs", "", ""}});
        if (!disk_->error().empty()) skip_ = "can't make the disk: " + disk_->error();
    }
    static void TearDownTestSuite() {
        delete disk_;
        disk_ = nullptr;
    }
    void use_volume(int slot) {
        slot_ = slot;
        if (!skip_.empty()) GTEST_SKIP() << skip_;
        folder_ = volume().mount + "/hd";
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        shell("cat " + quoted(work_.stage1()) + " > " + quoted(folder_ + "/stage1.bin"));
        shell("cat " + quoted(work_.loader()) + " > " + quoted(folder_ + "/loader.dsk"));
    }
    void TearDown() override {
        if (skip_.empty()) fs::remove_all(folder_);
    }

    Partition& volume() const { return disk_->partitions()[static_cast<std::size_t>(slot_)]; }
    std::string stage1() const { return folder_ + "/stage1.bin"; }
    std::string loader() const { return folder_ + "/loader.dsk"; }
    std::string image() const { return folder_ + "/disk.img"; }
    // The image's path inside its volume, for sleuthkit.
    static std::string inner() { return "hd/disk.img"; }

    ProcessResult zentrix_run(std::vector<std::string> extra = {}) const {
        ProcessOptions options;
        options.environment = {{"ZENTRIX_DISKS", disk_->image()}};
        std::vector<std::string> args = std::move(extra);
        for (const std::string& a : {std::string("-1"), stage1(), std::string("-2"), loader(), std::string("-i"), image()})
            args.push_back(a);
        return run_process(zentrix, args, options);
    }

    // Installs the image at `made` (copied onto the volume with cat) and
    // checks every field the install wrote against sleuthkit and the bytes.
    void install_and_check_fields(const std::string& made) {
        ASSERT_EQ(shell("cat " + quoted(made) + " > " + quoted(image())), 0);
        const ProcessResult run = zentrix_run();
        ASSERT_NE(run.out.find("verified "), std::string::npos) << run.out;
        disk_->sync();
        const Bytes bytes = read_bytes(made), patched = read_bytes(loader());
        const std::uint32_t sectors = static_cast<std::uint32_t>(bytes.size() / 512);
        // The geometry from the partition table sfdisk wrote, as `file` reads it.
        const FileChs chs = chs_by_file(made);
        ASSERT_EQ(chs.start, 2048u) << shell_output("file -b " + quoted(made));
        const unsigned heads = 255, spt = 63;
        const std::uint64_t last = chs.start + chs.count - 1;
        ASSERT_EQ(chs.end_head, (last / spt) % heads);
        ASSERT_EQ(chs.end_sector, last % spt + 1);
        EXPECT_EQ(patched.at(layout::GEOMETRY_SIZE_FLAG), layout::HARD_DISK_FLAG);
        EXPECT_EQ(le(patched, layout::GEOMETRY_TOTAL_SECTORS, 2), 0u);
        EXPECT_EQ(le(patched, layout::GEOMETRY_HEADS, 1), heads);
        EXPECT_EQ(le(patched, layout::GEOMETRY_SECTORS_PER_TRACK, 1), spt);
        EXPECT_EQ(le(patched, layout::GEOMETRY_CYLINDERS, 2), std::max(1u, sectors / (heads * spt)));
        EXPECT_EQ(le(patched, layout::IMAGE_SECTORS_AT, 4), sectors);
        EXPECT_EQ(le(patched, layout::IMAGE_CHECK_CRC, 4), crc32_of(bytes.data(), bytes.size()));
        EXPECT_EQ(patched.at(layout::IMAGE_CHECK_FLAG), layout::IMAGE_CHECK_ON);
        EXPECT_NE(run.out.find("hard-disk image: " + std::to_string(sectors) + " sectors as "), std::string::npos)
            << run.out;

        std::vector<std::uint64_t> listed = sleuthkit_sectors(*disk_, volume(), inner());
        ASSERT_GE(listed.size(), sectors);
        listed.resize(sectors);
        std::vector<std::uint64_t> in_loader = run_list_sectors(patched);
        ASSERT_GE(in_loader.size(), sectors);
        in_loader.resize(sectors);
        EXPECT_EQ(in_loader, listed) << "the run list does not name the sectors sleuthkit lists";
        // Merged: no entry starts where the one before ends.
        for (std::size_t at = layout::RUN_LIST + layout::RUN_LIST_ENTRY_SIZE; le(patched, at + 4, 4) != 0;
             at += layout::RUN_LIST_ENTRY_SIZE)
            EXPECT_NE(le(patched, at - 8, 4) + le(patched, at - 4, 4), le(patched, at, 4)) << "entry at " << at;
    }

    // Files of `bytes_each`, every other one deleted, the rest of the
    // volume filled: a file written now lands in `holes` pieces.
    void leave_holes(int holes, int bytes_each) const {
        const std::string script =
            "import os,sys\n"
            "d,n,b=sys.argv[1],int(sys.argv[2]),int(sys.argv[3])\n"
            "for k in range(n):\n"
            "  for kind in \"HK\":\n"
            "    open(os.path.join(d,kind+str(k)),\"wb\").write(b\"x\"*b)\n";
        ASSERT_EQ(shell("python3 -c " + quoted(script) + " " + quoted(folder_) + " " + std::to_string(holes) + " " +
                        std::to_string(bytes_each)),
                  0);
        shell("cat /dev/zero > " + quoted(folder_ + "/FILL") + " 2>/dev/null");
        ASSERT_EQ(shell("rm " + quoted(folder_) + "/H*"), 0);
    }

    // The same with `holes` files of one 512-byte cluster on the FAT32
    // volume, laid by mtools with the volume unmounted (thousands of files
    // through fusefat take too long), then mounted again.
    void leave_cluster_holes(int holes) const {
        const Partition& p = volume();
        const std::string local = (work_.path() / "holes").string();
        // In folders of 64 pairs: mtools slows down with many entries in one.
        const std::string script =
            "import os,re,subprocess,sys\n"
            "loop,local,n=sys.argv[1],sys.argv[2],int(sys.argv[3])\n"
            "run=lambda *a: subprocess.run(list(a),check=True,capture_output=True,text=True).stdout\n"
            "os.makedirs(local,exist_ok=True)\n"
            "folders=(n+63)//64\n"
            "for d in range(folders):\n"
            "  names=[]\n"
            "  for k in range(64*d,min(n,64*d+64)):\n"
            "    for kind in \"HK\":\n"
            "      path=os.path.join(local,kind+str(k)); open(path,\"wb\").write(b\"x\"*512); names.append(path)\n"
            "  run(\"mmd\",\"-i\",loop,\"::/hd/d%d\"%d)\n"
            "  run(\"mcopy\",\"-i\",loop,*names,\"::/hd/d%d/\"%d)\n"
            "free=int(re.sub(\"[^0-9]\",\"\",re.search(r\"([0-9 ,.]+) bytes free\",run(\"mdir\",\"-i\",loop,\"::/\")).group(1)))\n"
            "fill=os.path.join(local,\"FILL\")\n"
            "open(fill,\"wb\").close(); os.truncate(fill,free-65536)\n"
            "run(\"mcopy\",\"-i\",loop,fill,\"::/hd/\")\n"
            "for d in range(folders): run(\"mdel\",\"-i\",loop,\"::/hd/d%d/H*\"%d)\n";
        ASSERT_EQ(shell("fusermount -u " + quoted(p.mount)), 0);
        const int laid = shell("MTOOLS_SKIP_CHECK=1 python3 -c " + quoted(script) + " " + quoted(p.loop) + " " +
                               quoted(local) + " " + std::to_string(holes));
        ASSERT_EQ(shell("fusefat -o rw+,fsname=" + p.loop + " " + p.loop + " " + quoted(p.mount) + " >/dev/null 2>&1"), 0);
        ASSERT_EQ(laid, 0);
    }

    static inline LoopDisk* disk_ = nullptr;
    static inline std::string skip_;
    WorkDir work_;
    std::string folder_;
    int slot_ = 0;
};

class HardDiskInstall : public OnHardDiskVolumes, public testing::WithParamInterface<int> {
protected:
    void SetUp() override { use_volume(GetParam()); }
};

// On FAT32, whose one-sector clusters make thousands of holes in 2 MB (NTFS
// keeps files that small in their records).
class HardDiskPieces : public OnHardDiskVolumes {
protected:
    void SetUp() override { use_volume(0); }
};

const auto volumes = testing::Values(0, 1);
const auto volume_name = [](const auto& info) { return info.param == 0 ? std::string("Fat32") : std::string("Ntfs"); };

}  // namespace

TEST_P(HardDiskInstall, WholeImageFieldsMatchSleuthkitAndTheCheckSaysIntact) {
    const std::string made = (work_.path() / "made.img").string();
    ASSERT_TRUE(make_hard_disk_image(made, 12, work_));
    install_and_check_fields(made);
    if (HasFatalFailure()) return;

    const ProcessResult intact = zentrix_run({"-c"});
    EXPECT_NE(intact.out.find("hard-disk image " + image() + ": intact\n"), std::string::npos) << intact.out;
    EXPECT_NE(intact.out.find("check: the install is intact\n"), std::string::npos) << intact.out;

    // Moved: the check names the image; run again, the install is intact.
    move_clusters(image());
    const ProcessResult moved = zentrix_run({"-c"});
    EXPECT_NE(moved.out.find("hard-disk image " + image() + ": moved since the install\n"), std::string::npos)
        << moved.out;
    EXPECT_NE(moved.out.find("check: the install is not intact"), std::string::npos) << moved.out;
    const ProcessResult again = zentrix_run();
    ASSERT_NE(again.out.find("verified "), std::string::npos) << again.out;
    EXPECT_NE(zentrix_run({"-c"}).out.find("check: the install is intact\n"), std::string::npos);
}

// Written into the holes of a full volume: in pieces, each one an entry.
TEST_P(HardDiskInstall, ImageInPiecesIsListedRunByRun) {
    const std::string made = (work_.path() / "made.img").string();
    ASSERT_TRUE(make_hard_disk_image(made, 2, work_));
    leave_holes(40, 64 * 1024);
    install_and_check_fields(made);
    if (HasFatalFailure()) return;
    EXPECT_GE(run_list_entries(read_bytes(loader())), 2u) << "the image did not land in pieces";
    fs::remove(folder_ + "/FILL");
}

// In more pieces than the run list holds: refused with the count, and the
// boot record and the loader are as they were.
TEST_F(HardDiskPieces, ImageInTooManyPiecesIsRefusedAndNothingWritten) {
    const std::string made = (work_.path() / "made.img").string();
    ASSERT_TRUE(make_hard_disk_image(made, 2, work_));
    // 2 MB of one-sector clusters in 4,096 holes.
    leave_cluster_holes(4096);
    if (HasFatalFailure()) return;
    const Bytes stage1_before = read_bytes(stage1()), loader_before = read_bytes(loader());
    ASSERT_EQ(shell("cat " + quoted(made) + " > " + quoted(image())), 0);
    const ProcessResult run = zentrix_run();
    EXPECT_TRUE(std::regex_search(run.out, std::regex("the hard-disk image lies in [0-9]+ pieces on its volume, more "
                                                      "than the 2879 the loader can list; defragment the volume or "
                                                      "copy the file anew, then run the install again\n"
                                                      "configuring disk image failed\n$")))
        << run.out;
    EXPECT_EQ(run.out.find("stage1("), std::string::npos) << run.out;
    EXPECT_EQ(read_bytes(stage1()), stage1_before);
    EXPECT_EQ(read_bytes(loader()), loader_before);
}

INSTANTIATE_TEST_SUITE_P(Volumes, HardDiskInstall, volumes, volume_name);

namespace {

struct Refusal {
    const char* name;
    std::function<void(const std::string& image, const WorkDir& work)> make;
    std::string line;  // the refusal's line; {size} is the image's size
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

// A byte of the file written in place.
void poke(const std::string& path, std::uint64_t at, const Bytes& bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

const std::string no_kind_tail = " bytes is of no kind the loader takes: a floppy image is 368640, 737280, 1228800, "
                                 "1474560, 1720320, 1763328 or 2949120 bytes, a hard-disk image 1048576 to 1073741824 "
                                 "bytes in whole sectors of 512\n";
const std::string not_disk = " bytes is no floppy's size, so it must be a hard-disk image, but ";

// On NTFS, whose sparse files let a file of over 1 GB stand on a small
// volume.
class HardDiskRefusal : public OnHardDiskVolumes, public testing::WithParamInterface<Refusal> {
protected:
    void SetUp() override { use_volume(1); }
};

}  // namespace

TEST_P(HardDiskRefusal, SaysWhyAndWritesNothing) {
    GetParam().make(image(), work_);
    const std::uint64_t size = fs::file_size(image());
    const Bytes stage1_before = read_bytes(stage1()), loader_before = read_bytes(loader());
    const ProcessResult run = zentrix_run();
    std::string line = GetParam().line;
    line.replace(line.find("{size}"), 6, std::to_string(size));
    const std::string tail = "disk image size " + std::to_string(size / 1024) + "k\n" + line +
                             (size > layout::IMAGE_SIZE_2880K ? "configuring disk image failed\n"
                                                             : "patch for 2880k disk image failed\n");
    ASSERT_GE(run.out.size(), tail.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << run.out;
    EXPECT_EQ(read_bytes(stage1()), stage1_before);
    EXPECT_EQ(read_bytes(loader()), loader_before);
}

// A made image, then changed in place.
auto made_then(std::function<void(const std::string&)> change) {
    return [change](const std::string& image, const WorkDir& work) {
        const std::string made = (work.path() / "made.img").string();
        ASSERT_TRUE(make_hard_disk_image(made, 2, work));
        change(made);
        ASSERT_EQ(shell("cat " + quoted(made) + " > " + quoted(image)), 0);
    };
}

auto sized(std::uint64_t bytes) {
    return [bytes](const std::string& image, const WorkDir&) {
        ASSERT_EQ(shell("truncate -s " + std::to_string(bytes) + " " + quoted(image)), 0);
    };
}

INSTANTIATE_TEST_SUITE_P(
    Table, HardDiskRefusal,
    testing::Values(
        Refusal{"one_sector_short_of_1mb", sized(1048576 - 512), "a disk image of {size}" + no_kind_tail},
        Refusal{"one_sector_past_1gb", sized(1073741824ull + 512), "a disk image of {size}" + no_kind_tail},
        Refusal{"not_whole_sectors", sized(2 * 1048576 + 100), "a disk image of {size}" + no_kind_tail},
        Refusal{"no_boot_signature", made_then([](const std::string& p) { poke(p, 510, {0, 0}); }),
                "a disk image of {size}" + not_disk +
                    "its first sector has no boot signature (55h AAh at byte 510), so it holds no master boot record\n"},
        Refusal{"no_partition", made_then([](const std::string& p) { poke(p, 446, Bytes(64, 0)); }),
                "a disk image of {size}" + not_disk + "its master boot record lists no partition\n"},
        Refusal{"partition_past_the_end", made_then([](const std::string& p) { fs::resize_file(p, 3072 * 512); }),
                "a disk image of {size}" + not_disk +
                    "its partition 1 (sectors 2048 to 4095) does not lie within its 3072 sectors\n"}),
    [](const auto& info) { return std::string(info.param.name); });
