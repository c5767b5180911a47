// The real zentrix on real volumes (sfdisk, losetup, mkfs, FUSE; root): each
// bad input fails with its line and exit code 0, and leaves the boot record,
// the loader and the image byte for byte as they were. Also a FAT chain cut
// short under a made volume, and an image on a second disk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "cause_lines.h"
#include "layout.h"
#include "loop_disk_suite.h"
#include "run_process.h"
#include "work_dir.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Runs the real program on mounted volumes with input it must refuse, and checks three things: the
// exit code, the closing lines of its output and the files afterwards. The table-driven test puts
// three good files in a folder, lets the case spoil them, takes a snapshot, runs the program and
// compares. Two further tests build a small FAT16 disk of their own, because they need a damaged
// cluster chain or a second disk. The last test runs a successful install under strace and reads
// how the image was opened. An exit code of 0 means refused here, and 1 means installed.
const std::string zentrix = QUORVEX_ZENTRIX;

// Copies by plain reads and writes: fusefat offers no more. An existing file
// is deleted first: fusefat refuses to rewrite one.
void replace(const fs::path& path, const Bytes& bytes) {
    fs::remove(path);
    write_bytes(path, bytes);
}
// The source is read whole before the target is deleted.
void copy_into(const fs::path& from, const fs::path& to) { replace(to, read_bytes(from)); }

// The three files of an install in a folder of a volume, and what they held
// before the run.
struct Folder {
    std::string path;
    std::string stage1() const { return path + "/stage1.bin"; }
    std::string loader() const { return path + "/loader.dsk"; }
    std::string image() const { return path + "/floppy.img"; }
};

// One row of the table. `arrange` runs after the three good files are in place and before the
// snapshot, so the damage it does is part of the state that must survive the run.
struct BadInput {
    const char* name;
    std::function<void(const Folder&, const WorkDir&)> arrange;
    // -1, -2, -i as given to zentrix: "1", "2", "i" for the folder's files.
    std::vector<std::string> files;
    std::string tail;  // the last lines of standard output; {1} {2} {i} are the paths
};

class BadInputs : public LoopDiskSuite, public testing::WithParamInterface<BadInput> {
protected:
    ProcessOptions with_disk_map() const {
        ProcessOptions options;
        // Tells zentrix which disk image to take as the disk. With more than one, the paths are
        // joined by a colon, as the two-disk test does.
        options.environment = {{"ZENTRIX_DISKS", disk_->image()}};
        return options;
    }
};

// Puts the folder's paths in place of the marks, at every occurrence. A path must not contain its
// own mark: the search starts again from the beginning after each replacement and would never end.
std::string fill(std::string text, const Folder& f) {
    // Only the first pair is spelled out; the other two braces take their type from it. The 3 in
    // the replacement is the length of a mark such as {1}.
    for (auto [key, path] : {std::pair{"{1}", f.stage1()}, {"{2}", f.loader()}, {"{i}", f.image()}})
        for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, 3, path);
    return text;
}

}  // namespace

TEST_P(BadInputs, FailWithTheirLineAndChangeNothing) {
    const BadInput& c = GetParam();
    WorkDir work;
    // The FAT16 logical drive.
    const Folder f{disk_->partitions()[1].mount + "/bad-" + c.name};
    fs::create_directories(f.path);
    copy_into(work.stage1(), f.stage1());
    copy_into(work.loader(), f.loader());
    copy_into(work.make_image("floppy.img", layout::IMAGE_SIZE_1440K), f.image());
    // Must stay between the copying and the snapshot: earlier, the good files would overwrite the
    // damage; later, the damage would look like a change made by the program.
    c.arrange(f, work);

    std::vector<std::string> before_paths;
    std::vector<Bytes> before;
    // Takes what is really there: an image the case removed has no entry, and a folder standing in
    // for the loader is passed over because it has no bytes to compare.
    for (const auto& entry : fs::directory_iterator(f.path)) {
        if (!entry.is_regular_file()) continue;
        before_paths.push_back(entry.path().string());
        before.push_back(read_bytes(entry.path()));
    }
    std::vector<std::string> args;
    const char* options[] = {"-1", "-2", "-i"};
    // The position picks the option, the text picks the file. {"1", "i", "i"} becomes -1
    // stage1.bin -2 floppy.img -i floppy.img, and an empty third entry leaves out -i altogether.
    for (std::size_t k = 0; k < c.files.size(); ++k) {
        if (c.files[k].empty()) continue;
        args.push_back(options[k]);
        args.push_back(fill("{" + c.files[k] + "}", f));
    }
    const ProcessResult run = run_process(zentrix, args, with_disk_map());

    EXPECT_EQ(run.exit_code, 0) << run.out;
    const std::string tail = fill(c.tail, f);
    // Stops the test before the subtraction below, which is unsigned and would wrap round if the
    // output were shorter than the expected tail.
    ASSERT_GE(run.out.size(), tail.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << run.out;
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the output begins with the heading.
    EXPECT_EQ(run.out.rfind("Your Command Parameters Are :\n", 0), 0u) << run.out;
    for (std::size_t k = 0; k < before.size(); ++k)
        EXPECT_EQ(read_bytes(before_paths[k]), before[k]) << before_paths[k] << " changed";
    // The volume is small and shared by the suite.
    fs::remove_all(f.path);
}

// The last line of each tail names the step that gave up. The "k" figures are whole kilobytes,
// rounded down: 1474561 / 1024 gives 1440 and 3000000 / 1024 gives 2929. 1261568 bytes are exactly
// 2464 sectors and lie in the hard-disk range, so that case gets as far as the boot signature,
// while 1474561 and 3000000 are not whole sectors and are turned away by size.
INSTANTIATE_TEST_SUITE_P(
    OnFat16, BadInputs,
    testing::Values(
        BadInput{"image_as_loader", [](const Folder&, const WorkDir&) {}, {"1", "i", "i"},
                 "the loader and the floppy image must be different files, but both name {i}\n"
                 "configuring disk image failed\n"},
        BadInput{"image_as_loader_alone", [](const Folder&, const WorkDir&) {}, {"1", "i", ""},
                 "the loader {i} is 1474560 bytes, not the " + std::to_string(layout::LOADER_SIZE) +
                     " bytes of this loader\nconfiguring stage2 failed\n"},
        BadInput{"image_as_boot_record", [](const Folder&, const WorkDir&) {}, {"i", "2", ""},
                 "the boot record {i} is 1474560 bytes, not one sector of 512\nconfiguring stage1 failed\n"},
        BadInput{"same_file_twice", [](const Folder&, const WorkDir&) {}, {"2", "2", "i"},
                 "the boot record and the loader must be different files, but both name {2}\n"
                 "configuring stage2 failed\n"},
        BadInput{"loader_of_random_bytes",
                 [](const Folder& f, const WorkDir&) {
                     // A fixed seed gives the same bytes on every run, so a failure can be
                     // repeated.
                     std::mt19937 noise(8);
                     // The right length matters: a wrong one would be reported as a size error,
                     // and the signature would not be what the case tests.
                     Bytes bytes(layout::LOADER_SIZE);
                     for (auto& b : bytes) b = static_cast<unsigned char>(noise());
                     replace(f.loader(), bytes);
                 },
                 {"1", "2", "i"},
                 "the loader {2} does not carry its signature \"INITPQVF\" at 0x200\nconfiguring stage2 failed\n"},
        BadInput{"loader_cut_short",
                 [](const Folder& f, const WorkDir&) {
                     Bytes bytes = read_bytes(f.loader());
                     // Keeps the true first 10000 bytes, so the length is what the expected line
                     // complains about.
                     bytes.resize(10000);
                     replace(f.loader(), bytes);
                 },
                 {"1", "2", "i"},
                 "the loader {2} is 10000 bytes, not the " + std::to_string(layout::LOADER_SIZE) +
                     " bytes of this loader\nconfiguring stage2 failed\n"},
        BadInput{"image_of_0_bytes", [](const Folder& f, const WorkDir&) { replace(f.image(), {}); },
                 {"1", "2", "i"},
                 "disk image size 0k\na disk image of 0 bytes is of no kind the loader takes: a floppy image is "
                 "368640, 737280, 1228800, 1474560, 1720320, 1763328 or 2949120 bytes, a hard-disk image 1048576 to 1073741824 bytes in whole sectors of 512\n"
                 "patch for 2880k disk image failed\n"},
        BadInput{"image_of_1261568_bytes",
                 [](const Folder& f, const WorkDir& w) { copy_into(w.make_image("s.img", 1261568), f.image()); },
                 {"1", "2", "i"},
                 "disk image size 1232k\na disk image of 1261568 bytes is no floppy's size, so it must be a hard-disk image, but its "
                 "first sector has no boot signature (55h AAh at byte 510), so it holds no master boot record\n"
                 "patch for 2880k disk image failed\n"},
        BadInput{"image_of_1474561_bytes",
                 [](const Folder& f, const WorkDir& w) { copy_into(w.make_image("s.img", 1474561), f.image()); },
                 {"1", "2", "i"},
                 "disk image size 1440k\na disk image of 1474561 bytes is of no kind the loader takes: a floppy image is "
                 "368640, 737280, 1228800, 1474560, 1720320, 1763328 or 2949120 bytes, a hard-disk image 1048576 to 1073741824 bytes in whole sectors of 512\n"
                 "patch for 2880k disk image failed\n"},
        BadInput{"image_of_3000000_bytes",
                 [](const Folder& f, const WorkDir& w) { copy_into(w.make_image("s.img", 3000000), f.image()); },
                 {"1", "2", "i"}, "disk image size 2929k\na disk image of 3000000 bytes is of no kind the loader takes: a floppy image is "
                 "368640, 737280, 1228800, 1474560, 1720320, 1763328 or 2949120 bytes, a hard-disk image 1048576 to 1073741824 bytes in whole sectors of 512\n"
                 "configuring disk image failed\n"},
        BadInput{"image_missing", [](const Folder& f, const WorkDir&) { fs::remove(f.image()); }, {"1", "2", "i"},
                 std::string("the floppy image {i}") + cause::DOES_NOT_EXIST + "\nconfiguring disk image failed\n"},
        BadInput{"folder_as_loader",
                 [](const Folder& f, const WorkDir&) {
                     // The file has to go first, since a folder can't be created under a name that
                     // a file holds.
                     fs::remove(f.loader());
                     fs::create_directory(f.loader());
                 },
                 {"1", "2", "i"},
                 std::string("the loader {2}") + cause::IS_A_FOLDER + "\nconfiguring stage2 failed\n"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// A disk image of its own with one FAT16 partition, filled by mtools
// through its loop device before it is mounted through FUSE, so that its
// FAT can be changed while nothing holds it.
class FatDisk {
public:
    // Makes a 24 MB file of 49152 sectors with one partition on sectors 2048 to 47103, attaches
    // just that partition to a loop device and formats it. Any failing step leaves ok() false,
    // which the caller must check before going on.
    explicit FatDisk(const fs::path& dir) : image_((dir / "own-disk.img").string()) {
        mount_ = (dir / "own-volume").string();
        fs::create_directories(mount_);
        ok_ = shell("truncate -s 24M " + image_) == 0 &&
              shell("printf 'label: dos\\nstart=2048, size=45056, type=6\\n' | sfdisk -q " + image_ + " >/dev/null 2>&1") == 0;
        if (!ok_) return;
        // The offset of 1048576 bytes makes byte 0 of the loop device the volume's boot sector, so
        // cut_chain can count from there without knowing the partition table.
        loop_ = shell_output("losetup -f --show -o " + std::to_string(2048 * 512) + " --sizelimit " +
                             std::to_string(45056 * 512) + " " + image_);
        while (!loop_.empty() && loop_.back() == '\n') loop_.pop_back();
        // One sector per cluster makes clusters and sectors the same count: a 1474560-byte image
        // takes 2880 clusters, and a chain cut to 1000 lists 1000 sectors.
        ok_ = !loop_.empty() && shell("mkfs.vfat -F 16 -s 1 " + loop_ + " >/dev/null 2>&1") == 0;
    }
    // Unmounts before detaching, because the mount sits on the loop device. If the normal unmount
    // fails, a lazy one takes the folder out of the tree. An empty loop_ means nothing was
    // attached.
    ~FatDisk() {
        if (mounted_ && shell("fusermount -u " + mount_ + " >/dev/null 2>&1") != 0) shell("umount -l " + mount_);
        if (!loop_.empty()) shell("losetup -d " + loop_ + " >/dev/null 2>&1");
    }

    bool ok() const { return ok_; }
    const std::string& image() const { return image_; }
    const std::string& mount() const { return mount_; }

    // Copies a file into the root folder with mtools.
    bool put(const std::string& file, const std::string& name) {
        // Writes straight to the loop device, so it belongs before mount_it(); -o overwrites an
        // existing name without asking.
        return shell("MTOOLS_SKIP_CHECK=1 mcopy -o -i " + loop_ + " " + file + " ::" + name + " >/dev/null 2>&1") == 0;
    }

    // Ends the cluster chain of the root folder's file `name83` (11 bytes,
    // blank-padded) after `keep` clusters, in both FATs.
    bool cut_chain(const std::string& name83, unsigned keep) {
        std::fstream dev(loop_, std::ios::binary | std::ios::in | std::ios::out);
        unsigned char boot[512];
        dev.read(reinterpret_cast<char*>(boot), 512);
        // FAT stores its numbers low byte first: the bytes 00 02 read as 512.
        auto u16 = [](const unsigned char* p) { return static_cast<unsigned>(p[0] | p[1] << 8); };
        // Fields of the FAT boot sector: reserved sectors at byte 14, number of FATs at 16, root
        // folder entries at 17, sectors per FAT at 22.
        const unsigned reserved = u16(boot + 14), fats = boot[16], roots = u16(boot + 17), per_fat = u16(boot + 22);
        const std::streamoff fat = std::streamoff{reserved} * 512;
        // On FAT16 the root folder has a fixed place right behind the last FAT. The offsets take
        // sectors to be 512 bytes.
        const std::streamoff root = fat + std::streamoff{fats} * per_fat * 512;
        std::vector<unsigned char> dir(roots * 32u);
        dev.seekg(root);
        dev.read(reinterpret_cast<char*>(dir.data()), static_cast<std::streamsize>(dir.size()));
        unsigned cluster = 0;
        // Each folder entry has 32 bytes: the name in the first 11, the first cluster at byte 26.
        // "FLOPPY  IMG" is 6 letters, 2 blanks and 3 letters.
        for (std::size_t at = 0; at < dir.size(); at += 32)
            if (std::equal(name83.begin(), name83.end(), dir.begin() + static_cast<long>(at))) cluster = u16(&dir[at + 26]);
        // Data clusters are numbered from 2. A 0 here means the name was not found or the file is
        // empty, so there is no chain to cut.
        if (cluster < 2) return false;
        // A FAT16 entry is 2 bytes, so the entry of cluster c lies 2 * c bytes into its FAT copy.
        auto entry = [&](unsigned copy, unsigned c) { return fat + std::streamoff{copy} * per_fat * 512 + 2 * c; };
        // Follows keep - 1 links: with 1000 it makes 999 steps and stops on the 1000th cluster,
        // the last to be kept. `keep` must not exceed the chain's length.
        for (unsigned k = 1; k < keep; ++k) {
            unsigned char next[2];
            dev.seekg(entry(0, cluster));
            dev.read(reinterpret_cast<char*>(next), 2);
            cluster = u16(next);
        }
        // FFFFh marks the end of a chain in FAT16.
        const char end[2] = {'\xff', '\xff'};
        // The same entry is ended in each copy, so that the FATs agree whichever one a reader
        // uses.
        for (unsigned copy = 0; copy < fats; ++copy) {
            dev.seekp(entry(copy, cluster));
            dev.write(end, 2);
        }
        // Pushes the buffered bytes out first, so that a failed write shows in the result.
        dev.flush();
        return dev.good();
    }

    // Comes after put() and cut_chain(), which change the device underneath the file system. The
    // result is kept so that the destructor knows whether to unmount.
    bool mount_it() {
        mounted_ = shell("fusefat -o rw+,fsname=" + loop_ + " " + loop_ + " " + mount_ + " >/dev/null 2>&1") == 0;
        return mounted_;
    }

private:
    std::string image_, mount_, loop_;
    bool ok_ = false, mounted_ = false;
};

class RealVolumes : public LoopDiskSuite {};

}  // namespace

// The image's FAT chain ends after 1,000 of its 2,880 clusters while its
// directory entry still says 1,474,560 bytes: its list covers only part of
// it, and nothing is written.
TEST_F(RealVolumes, FatChainEndingBeforeTheSizeIsRefused) {
    WorkDir work;
    // Declared after `work`, whose folder holds its image and mount point, so it is destroyed
    // first: unmounted and detached while that folder still exists.
    FatDisk disk(work.path());
    ASSERT_TRUE(disk.ok()) << "can't make the disk";
    const std::string image = work.make_image("floppy.img", layout::IMAGE_SIZE_1440K);
    // The order of the next steps is fixed: the files go in, the chain is cut, and only then is
    // the volume mounted.
    ASSERT_TRUE(disk.put(work.stage1(), "STAGE1.BIN") && disk.put(work.loader(), "LOADER.DSK") &&
                disk.put(image, "FLOPPY.IMG"));
    ASSERT_TRUE(disk.cut_chain("FLOPPY  IMG", 1000));
    ASSERT_TRUE(disk.mount_it());
    const std::string at = disk.mount();
    // Read through the mount, as the comparison after the run does.
    const Bytes stage1 = read_bytes(at + "/STAGE1.BIN"), loader = read_bytes(at + "/LOADER.DSK");

    ProcessOptions options;
    options.environment = {{"ZENTRIX_DISKS", disk.image()}};
    const ProcessResult run = run_process(
        zentrix, {"-1", at + "/STAGE1.BIN", "-2", at + "/LOADER.DSK", "-i", at + "/FLOPPY.IMG"}, options);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    // Said by the install's count of the list, or by a reader that sees the
    // chain end early itself.
    const std::regex tail("(the floppy image " + at + "/FLOPPY.IMG needs 2880 sectors but its file system lists only 1000|"
                          "can't list the sectors of the floppy image " + at + "/FLOPPY.IMG: [^\n]+)\n"
                          "configuring disk image failed\n$");
    // Either message is accepted, but it must be followed by the line of the step that failed.
    EXPECT_TRUE(std::regex_search(run.out, tail)) << run.out;
    EXPECT_EQ(read_bytes(at + "/STAGE1.BIN"), stage1);
    EXPECT_EQ(read_bytes(at + "/LOADER.DSK"), loader);
}

// The loader on the first disk, the image on a second: the boot code reads
// both from the disk it was started from, so the run is refused.
TEST_F(RealVolumes, ImageOnAnotherDiskIsRefused) {
    WorkDir work;
    FatDisk second(work.path());
    ASSERT_TRUE(second.ok()) << "can't make the second disk";
    const std::string image = work.make_image("floppy.img", layout::IMAGE_SIZE_1440K);
    ASSERT_TRUE(second.put(image, "FLOPPY.IMG"));
    ASSERT_TRUE(second.mount_it());
    const Folder f{disk_->partitions()[1].mount + "/two-disks"};
    fs::create_directories(f.path);
    copy_into(work.stage1(), f.stage1());
    copy_into(work.loader(), f.loader());
    const Bytes stage1 = read_bytes(f.stage1()), loader = read_bytes(f.loader());
    const std::string other = second.mount() + "/FLOPPY.IMG";

    ProcessOptions options;
    // The order sets the numbers in the expected message: the suite's disk is disk 0, the second
    // one disk 1.
    options.environment = {{"ZENTRIX_DISKS", disk_->image() + ":" + second.image()}};
    const ProcessResult run = run_process(zentrix, {"-1", f.stage1(), "-2", f.loader(), "-i", other}, options);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    const std::string tail = "the floppy image " + other +
                             " lies on disk 1 but the loader on disk 0; the boot code reads both from one disk\n"
                             "configuring disk image failed\n";
    ASSERT_GE(run.out.size(), tail.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << run.out;
    EXPECT_EQ(read_bytes(f.stage1()), stage1);
    EXPECT_EQ(read_bytes(f.loader()), loader);
    // The mounted image is compared with the file in the work folder that it was copied from.
    EXPECT_EQ(read_bytes(other), read_bytes(image));
    fs::remove_all(f.path);
}

// The image is only ever read: every open of it in a whole install, as the
// system call trace shows, is for reading only.
TEST_F(RealVolumes, ImageIsOpenedForReadingOnly) {
    if (shell("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
    WorkDir work;
    const Folder f{disk_->partitions()[0].mount + "/traced-image"};
    fs::create_directories(f.path);
    copy_into(work.stage1(), f.stage1());
    copy_into(work.loader(), f.loader());
    copy_into(work.make_image("floppy.img", layout::IMAGE_SIZE_1440K), f.image());
    const std::string log = (work.path() / "trace.log").string();

    ProcessOptions options;
    options.environment = {{"ZENTRIX_DISKS", disk_->image()}};
    // Started through env so that strace is found on the PATH, as the test for it above does. -f
    // follows child processes too, and -o keeps the trace out of the program's own output.
    const ProcessResult run = run_process(
        "/usr/bin/env",
        {"strace", "-f", "-qq", "-e", "trace=open,openat,openat2,creat,truncate", "-o", log, zentrix, "-1", f.stage1(),
         "-2", f.loader(), "-i", f.image()},
        options);
    // Here the install has to succeed, or the trace would not cover a whole one.
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    std::ifstream in(log);
    int opens = 0;
    for (std::string line; std::getline(in, line);) {
        // Only calls that name the image count; the boot record and the loader may be opened for
        // writing.
        if (line.find("floppy.img") == std::string::npos) continue;
        ++opens;
        EXPECT_EQ(line.find("O_WRONLY"), std::string::npos) << line;
        EXPECT_EQ(line.find("O_RDWR"), std::string::npos) << line;
        EXPECT_EQ(line.find("creat("), std::string::npos) << line;
        EXPECT_EQ(line.find("truncate("), std::string::npos) << line;
    }
    // Without this, a trace that never mentions the image would pass the checks above unseen.
    EXPECT_GT(opens, 0) << "the trace shows no open of the image";
    fs::remove_all(f.path);
}
