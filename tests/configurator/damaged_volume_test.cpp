// Damaged volumes through the real zentrix (sfdisk, losetup, mkfs, FUSE;
// root). Each volume is made by mkfs.fat or mkntfs, its files written with
// cat through a mount; then, unmounted, one structure is damaged in place
// (damage_volume.py, which finds its places with mtools and sleuthkit). The
// run must refuse with exit code 0 and a line naming that damage, and the
// boot record and the loader, read back by sleuthkit from the device, must
// hold the bytes they held before.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "layout.h"
#include "loop_disk.h"
#include "run_process.h"
#include "work_dir.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string zentrix = QUORVEX_ZENTRIX;
const std::string damage_script = QUORVEX_DAMAGE_VOLUME;

struct Damage {
    const char* name;
    const char* kind;   // "fat32", "fat16" or "ntfs"
    const char* row;    // damage_volume.py's name for it
    const char* cause;  // a part of the line that must name it; {i}: the image's path
    // The boot folder gets this many more files, so that its own chain or
    // index is long enough to damage.
    int filler_files = 0;
    // The boot files' names as written on the volume; zentrix is given them
    // in lower case. A lookup stops at the first entry named exactly so; a
    // name that differs in case makes the reader look through the whole
    // folder, where the system's driver stops at it.
    const char* prefix = "";
    bool mixed_case = false;
    // The image written into the holes of a full volume: its data lies in
    // several runs.
    bool fragmented = false;
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A disk image holding one partition of `kind`, its block device, and the
// FUSE mount that serves it while mounted.
class DamagedDisk {
public:
    DamagedDisk(const fs::path& dir, const std::string& kind) : kind_(kind) {
        image_ = (dir / "disk.img").string();
        mount_ = (dir / "volume").string();
        fs::create_directories(mount_);
        const char* type = kind == "ntfs" ? "7" : kind == "fat16" ? "6" : "c";
        if (shell("truncate -s 48M " + image_) != 0 ||
            shell("printf 'label: dos\\nstart=2048, size=90112, type=" + std::string(type) + "\\n' | sfdisk -q " +
                  image_ + " >/dev/null 2>&1") != 0) {
            error_ = "sfdisk failed";
            return;
        }
        loop_ = shell_output("losetup -f --show -o " + std::to_string(2048 * 512) + " --sizelimit " +
                             std::to_string(90112 * 512) + " " + image_);
        while (!loop_.empty() && loop_.back() == '\n') loop_.pop_back();
        if (loop_.empty()) {
            error_ = "losetup failed";
            return;
        }
        // Small FAT clusters (the fewest sectors FAT16 allows at this size):
        // a folder of a few dozen names spans several clusters.
        const std::string mkfs = kind == "ntfs"    ? "mkntfs -F -Q -q " + loop_
                                 : kind == "fat16" ? "mkfs.fat -F 16 -s 2 " + loop_
                                                   : "mkfs.fat -F 32 -s 1 " + loop_;
        if (shell(mkfs + " >/dev/null 2>&1") != 0) error_ = "mkfs failed: " + mkfs;
    }
    ~DamagedDisk() {
        unmount();
        if (!loop_.empty()) shell("losetup -d " + loop_ + " >/dev/null 2>&1");
    }

    const std::string& error() const { return error_; }
    const std::string& image() const { return image_; }
    const std::string& loop() const { return loop_; }
    const std::string& mount_point() const { return mount_; }

    bool mount() {
        const std::string command = kind_ == "ntfs" ? "ntfs-3g " + loop_ + " " + mount_
                                                    : "fusefat -o rw+,fsname=" + loop_ + " " + loop_ + " " + mount_;
        mounted_ = shell(command + " >/dev/null 2>&1") == 0;
        return mounted_;
    }
    // Unmounts and waits until the daemon has written everything out.
    bool unmount() {
        if (!mounted_) return true;
        mounted_ = false;
        const bool done = shell("fusermount -u " + mount_ + " >/dev/null 2>&1") == 0 ||
                          shell("umount " + mount_ + " >/dev/null 2>&1") == 0;
        // FUSE's unmount returns before the daemon has finished: wait for it
        // to let go of the device.
        for (int k = 0; k < 100 && shell("fuser -s " + loop_ + " >/dev/null 2>&1") == 0; ++k)
            shell("sleep 0.1");
        shell("sync");
        return done;
    }

    // A file's address as sleuthkit finds it on the device; empty if it
    // doesn't.
    std::string inode_of(const std::string& path) const {
        std::string inode = shell_output("ifind -f " + fs_type() + " -n '" + path + "' " + loop_ + " 2>/dev/null");
        while (!inode.empty() && inode.back() == '\n') inode.pop_back();
        return inode.find_first_of(" \n") == std::string::npos ? inode : "";
    }
    // The bytes of a file as sleuthkit reads them from the device.
    Bytes read_back(const std::string& inode) const {
        if (inode.empty()) return {};
        const std::string out = shell_output("icat -f " + fs_type() + " " + loop_ + " " + inode);
        return Bytes(out.begin(), out.end());
    }

private:
    std::string fs_type() const { return kind_ == "ntfs" ? "ntfs" : "fat"; }

    std::string kind_, image_, mount_, loop_, error_;
    bool mounted_ = false;
};

// Writes a file as a user would, through the mount, with cat.
bool cat_into(const std::string& from, const std::string& to) {
    return shell("cat '" + from + "' > '" + to + "'") == 0;
}

// The same, into holes: files of 64 KB written between others, the rest of
// the volume filled, then those files deleted; the file can only land in
// the holes, in pieces.
bool cat_in_pieces(const std::string& from, const std::string& to, const fs::path& work) {
    const std::string piece = (work / "piece").string(), folder = fs::path(to).parent_path().string();
    return shell("head -c 65536 '" + from + "' > '" + piece + "' && for k in $(seq 30); do cat '" + piece + "' > '" +
                 folder + "/hole-'$k && cat '" + piece + "' > '" + folder + "/keep-'$k || exit 1; done; cat /dev/zero > '" +
                 folder + "/fill' 2>/dev/null; rm '" + folder + "'/hole-* && cat '" + from + "' > '" + to + "'") == 0;
}

std::string missing_tool() {
    const std::string reason = LoopDisk::missing_prerequisite();
    if (!reason.empty()) return reason;
    for (const char* tool : {"python3", "mshowfat", "ifind", "icat", "istat", "fuser"})
        if (shell(std::string("command -v ") + tool + " >/dev/null 2>&1") != 0) return std::string("no ") + tool;
    return "";
}

class DamagedVolumes : public testing::TestWithParam<Damage> {
protected:
    void SetUp() override {
        if (const std::string reason = missing_tool(); !reason.empty()) GTEST_SKIP() << reason;
    }
};

}  // namespace

TEST_P(DamagedVolumes, AreRefusedWithTheirOwnCauseAndNothingWritten) {
    const Damage& c = GetParam();
    WorkDir work;
    DamagedDisk disk(work.path(), c.kind);
    ASSERT_EQ(disk.error(), "");
    ASSERT_TRUE(disk.mount()) << "can't mount the new volume";

    const std::string folder = disk.mount_point() + "/boot";
    fs::create_directories(folder);
    const std::string prefix = c.prefix;
    const std::string names[3] = {prefix + (c.mixed_case ? "Stage1.Bin" : "stage1.bin"),
                                  prefix + (c.mixed_case ? "Loader.Dsk" : "loader.dsk"),
                                  prefix + (c.mixed_case ? "Floppy.Img" : "floppy.img")};
    const std::string image = work.make_image("floppy.img", layout::IMAGE_SIZE_1440K);
    ASSERT_TRUE(cat_into(work.stage1(), folder + "/" + names[0]));
    ASSERT_TRUE(cat_into(work.loader(), folder + "/" + names[1]));
    ASSERT_TRUE(c.fragmented ? cat_in_pieces(image, folder + "/" + names[2], work.path())
                             : cat_into(image, folder + "/" + names[2]));
    for (int k = 0; k < c.filler_files; ++k)
        ASSERT_TRUE(cat_into(work.stage1(), folder + "/a-long-filler-name-" + std::to_string(k) + ".txt"));
    ASSERT_TRUE(disk.unmount());

    // Found before the damage: a damaged folder may hide them from
    // sleuthkit's lookup too.
    const std::string stage1_inode = disk.inode_of("boot/" + names[0]);
    const std::string loader_inode = disk.inode_of("boot/" + names[1]);
    const Bytes stage1 = read_bytes(work.stage1()), loader = read_bytes(work.loader());
    ASSERT_EQ(disk.read_back(stage1_inode), stage1) << "the volume does not hold the boot record as written";
    ASSERT_EQ(disk.read_back(loader_inode), loader) << "the volume does not hold the loader as written";

    const ProcessResult damage = run_process(
        "/usr/bin/env", {"python3", damage_script, disk.loop(), c.kind == std::string("ntfs") ? "ntfs" : "fat", c.row,
                         "boot/" + names[2], "boot"});
    ASSERT_EQ(damage.exit_code, 0) << damage.out << damage.err;

    ASSERT_TRUE(disk.mount()) << "can't mount the damaged volume";
    ProcessOptions options;
    options.environment = {{"ZENTRIX_DISKS", disk.image()}};
    const ProcessResult run = run_process(zentrix,
                                          {"-1", folder + "/" + lower(names[0]), "-2", folder + "/" + lower(names[1]),
                                           "-i", folder + "/" + lower(names[2])},
                                          options);
    ASSERT_TRUE(disk.unmount());

    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    std::string cause = c.cause;
    if (const auto at = cause.find("{i}"); at != std::string::npos)
        cause.replace(at, 3, folder + "/" + lower(names[2]));
    EXPECT_NE(run.out.find(cause), std::string::npos) << "expected \"" << cause << "\" in:\n" << run.out;
    EXPECT_EQ(run.out.find("verified"), std::string::npos) << run.out;
    EXPECT_EQ(disk.read_back(stage1_inode), stage1) << "the boot record changed";
    EXPECT_EQ(disk.read_back(loader_inode), loader) << "the loader changed";
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedVolumes,
    testing::Values(
        Damage{"fat32_file_loop", "fat32", "file_loop", "a cluster chain comes back to cluster"},
        Damage{"fat32_folder_loop", "fat32", "folder_loop", "a cluster chain comes back to cluster", 40, "", true},
        Damage{"fat32_past_volume", "fat32", "past_volume", "a cluster chain points past the volume's last cluster"},
        Damage{"fat32_too_long", "fat32", "too_long", "a file's cluster chain goes on past the 2880 clusters"},
        Damage{"fat16_file_loop", "fat16", "file_loop", "a cluster chain comes back to cluster"},
        Damage{"fat16_folder_loop", "fat16", "folder_loop", "a cluster chain comes back to cluster", 80, "", true},
        Damage{"fat16_past_volume", "fat16", "past_volume", "a cluster chain points past the volume's last cluster"},
        Damage{"fat16_too_long", "fat16", "too_long", "a file's cluster chain goes on past the 1440 clusters"},
        Damage{"ntfs_run_past_end", "ntfs", "run_past_end", "a run of a file's data lies past the volume's end"},
        // A damaged run after a sound one: its own cause, as for the first.
        Damage{"ntfs_late_run_past_end", "ntfs", "late_run_past_end",
               "a run of a file's data lies past the volume's end", 0, "", false, true},
        Damage{"ntfs_late_run_too_long", "ntfs", "late_run_too_long",
               "a run of a file's data is longer than any volume", 0, "", false, true},
        Damage{"ntfs_runs_overlap", "ntfs", "runs_overlap", "the file's data comes back to sector"},
        // The boot files sort last, in the folder's last index block, which
        // ntfs-3g reaches from the index root without reading the first
        // block; the reader reads the blocks in order and meets the damage.
        Damage{"ntfs_index_entry", "ntfs", "index_block_entry",
               "an entry of a folder's index runs past the end of its index block", 120, "zz-"},
        // The index's subnodes, damaged where ntfs-3g's own lookup of the
        // boot files (in the last block) does not go: one named at VCN
        // 2^40, and a block that names itself.
        Damage{"ntfs_index_subnode_far", "ntfs", "index_subnode_far",
               "an entry of a folder's index names a subnode block that is not in its index", 120, "zz-"},
        Damage{"ntfs_index_block_loop", "ntfs", "index_block_loop",
               "an index block of a folder names itself as its own subnode (a loop)", 120, "zz-"},
        // ntfs-3g refuses the image's damaged record (EIO) before the reader
        // is asked: the run stops at the system's line. The reader's own
        // line for it is shown by the reader tests.
        Damage{"ntfs_data_length_0", "ntfs", "data_length_0",
               "can't look at the floppy image {i}: Input/output error\nconfiguring disk image failed\n"}),
    [](const auto& info) { return std::string(info.param.name); });
