// The real zentrix on FAT32 (fusefat) and NTFS (ntfs-3g) volumes made by
// mkfs (root), where a run meets what happens around it: other runs through
// other names of the same loader, the image replaced under it, a loader
// renamed over or a link pointed elsewhere, Linux paths that only the
// system's own walk reads right, and SIGINT, SIGTERM and SIGHUP at each
// phase. The fault shim holds a run at a chosen call ("sleep") or raises a
// signal there. No run may report a success that the disk does not hold
// (sleuthkit reads the files back from the device), and every run ends with
// its closing line.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cause_lines.h"
#include "held_run_support.h"
#include "layout.h"
#include "loop_disk_suite.h"

using namespace testing_support;
using namespace held_runs;
namespace fs = std::filesystem;

namespace {

constexpr int FAT32 = 0, NTFS = 2;  // the loop disk's primary FAT32 partition and NTFS logical drive
const std::string PUT_BACK = std::string(cause::PUT_BACK) + "\n";

std::string kind_name(int slot) { return slot == FAT32 ? "fat32" : "ntfs"; }

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// One install's files in a folder of a volume, with their bytes before the run.
struct Folder {
    Partition& p;
    std::string name;
    std::string path() const { return p.mount + "/" + name; }
    std::string inner(const std::string& file) const { return "/" + name + "/" + file; }
    std::string at(const std::string& file) const { return path() + "/" + file; }
};

class HeldRunSuite : public LoopDiskSuite {
protected:
    void SetUp() override {
        LoopDiskSuite::SetUp();
        if (IsSkipped()) return;
        if (const std::string why = missing_sleuthkit(); !why.empty()) GTEST_SKIP() << why;
    }

    // A fresh folder on the volume with the shipped boot record and loader
    // as `stem`.bin and `stem`.dsk and a 1.44 MB image `stem`.img whose
    // sectors carry `seed`.
    Folder folder(int slot, const std::string& name) {
        Folder f{disk_->partitions()[static_cast<std::size_t>(slot)], name};
        fs::remove_all(f.path());
        fs::create_directories(f.path());
        return f;
    }
    void boot_files(const Folder& f, const std::string& stem, int seed) {
        replace(f.at(stem + ".bin"), read_bytes(work_.stage1()));
        replace(f.at(stem + ".dsk"), read_bytes(work_.loader()));
        replace(f.at(stem + ".img"), image_bytes(seed));
    }
    Bytes image_bytes(int seed) const {
        Bytes bytes = read_bytes(work_.make_image("seed.img", layout::IMAGE_SIZE_1440K));
        for (std::size_t i = 16; i < bytes.size(); i += 512) bytes[i] = static_cast<unsigned char>(seed);
        return bytes;
    }
    std::vector<std::string> args(const std::string& stage1, const std::string& loader, const std::string& image) {
        return {"-1", stage1, "-2", loader, "-i", image};
    }
    std::string mark() const { return (work_.path() / "shim.mark").string(); }

    WorkDir work_;
};

// ---- one install at a time, by any name of the loader ----

struct Meeting {
    const char* name;
    int slot;
    const char* held_at;  // where the first run is held while the others start
};

void PrintTo(const Meeting& m, std::ostream* os) { *os << m.name; }

class OneAtATime : public HeldRunSuite, public testing::WithParamInterface<Meeting> {};

// Three runs on one loader: the first held by the shim at `held_at`, the
// second through another name of the loader (NTFS: a hard link; FAT32: a
// symlink outside the volume), the third through a third name (NTFS: a
// symlink in the volume; FAT32: a path through a sibling folder and "..").
TEST_P(OneAtATime, OnlyOneRunInstallsAndItIsOnTheDisk) {
    const Meeting& m = GetParam();
    Folder f = folder(m.slot, std::string("meet-") + m.name);
    fs::create_directories(f.at("sub"));
    boot_files(f, "x", 1);
    boot_files(f, "y", 2);
    boot_files(f, "z", 3);
    std::string second, third;
    if (m.slot == NTFS) {
        fs::create_hard_link(f.at("x.dsk"), f.at("h.dsk"));
        fs::create_symlink("x.dsk", f.at("s.dsk"));
        second = f.at("h.dsk");
        third = f.at("s.dsk");
    } else {
        fs::create_symlink(f.at("x.dsk"), work_.path() / "s.dsk");
        second = (work_.path() / "s.dsk").string();
        third = f.at("sub/../x.dsk");
    }
    const Bytes shipped = read_bytes(f.at("x.dsk"));
    const Bytes y_bin = read_bytes(f.at("y.bin")), z_bin = read_bytes(f.at("z.bin"));

    Background first(args(f.at("x.bin"), f.at("x.dsk"), f.at("x.img")),
                     shim_environment(disk_->image(), std::string("sleep ") + m.held_at, mark()));
    ASSERT_TRUE(wait_for_mark(mark(), first)) << first.wait().out;
    Background other(args(f.at("y.bin"), second, f.at("y.img")), shim_environment(disk_->image(), "", ""));
    Background another(args(f.at("z.bin"), third, f.at("z.img")), shim_environment(disk_->image(), "", ""));
    const ProcessResult b = other.wait(), c = another.wait();
    fs::remove(mark());
    const ProcessResult a = first.wait();

    EXPECT_EQ(a.exit_code, 1) << a.out;
    EXPECT_NE(a.out.find("\nverified "), std::string::npos) << a.out;
    for (const ProcessResult* r : {&b, &c}) {
        EXPECT_EQ(r->exit_code, 0) << r->out;
        EXPECT_NE(r->out.find(cause::HELD_BY_ANOTHER_INSTALL), std::string::npos) << r->out;
        EXPECT_EQ(r->out.find("put back"), std::string::npos) << r->out;
        EXPECT_EQ(r->out.find("verified"), std::string::npos) << r->out;
    }
    // The first run's install is what the device holds: its loader, which
    // carries the check of x.img, and its boot record; the others' boot
    // records are untouched.
    const Bytes loader = read_from_device(f.p, f.inner("x.dsk"));
    ASSERT_FALSE(loader.empty());
    EXPECT_NE(loader, shipped);
    EXPECT_EQ(loader, read_bytes(f.at("x.dsk")));
    EXPECT_EQ(le(loader, layout::IMAGE_CHECK_CRC, 4), crc32(read_from_device(f.p, f.inner("x.img"))));
    EXPECT_EQ(read_from_device(f.p, f.inner("x.bin")), read_bytes(f.at("x.bin")));
    EXPECT_EQ(read_from_device(f.p, f.inner("y.bin")), y_bin);
    EXPECT_EQ(read_from_device(f.p, f.inner("z.bin")), z_bin);
    fs::remove_all(f.path());
}

INSTANTIATE_TEST_SUITE_P(Volumes, OneAtATime,
                         testing::Values(Meeting{"ntfs_before_listing", NTFS, "fsync 1"},
                                         Meeting{"ntfs_at_the_first_write", NTFS, "pwrite 1"},
                                         Meeting{"ntfs_at_the_read_back", NTFS, "readback 1"},
                                         Meeting{"fat32_before_listing", FAT32, "fsync 1"},
                                         Meeting{"fat32_at_the_first_write", FAT32, "pwrite 1"},
                                         Meeting{"fat32_at_the_read_back", FAT32, "readback 1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the image replaced while the run holds it ----

enum class Change { renamed_over, rewritten_in_place };

struct ImageChange {
    const char* name;
    int slot;
    const char* held_at;
    Change change;
};

void PrintTo(const ImageChange& c, std::ostream* os) { *os << c.name; }

class ImageReplaced : public HeldRunSuite, public testing::WithParamInterface<ImageChange> {};

// At each phase another image of the same size takes the image's place, by
// a rename over it or by a write into it. The run never says "verified":
// it is refused, or the boot files are put back; they end as they were.
TEST_P(ImageReplaced, NeverASuccessForBytesTheFileNoLongerHolds) {
    const ImageChange& c = GetParam();
    if (c.slot == FAT32 && c.change == Change::rewritten_in_place)
        GTEST_SKIP() << "fusefat can't rewrite an existing file";
    Folder f = folder(c.slot, std::string("image-") + c.name);
    boot_files(f, "x", 1);
    const Bytes stage1 = read_bytes(f.at("x.bin")), loader = read_bytes(f.at("x.dsk"));
    const Bytes other = image_bytes(9);

    Background run(args(f.at("x.bin"), f.at("x.dsk"), f.at("x.img")),
                   shim_environment(disk_->image(), std::string("sleep ") + c.held_at, mark()));
    ASSERT_TRUE(wait_for_mark(mark(), run)) << run.wait().out;
    if (c.change == Change::renamed_over) {
        write_bytes(f.at("new.img"), other);
        if (::rename(f.at("new.img").c_str(), f.at("x.img").c_str()) != 0) replace(f.at("x.img"), other);
    } else {
        ASSERT_EQ(shell("dd if=/dev/zero of='" + f.at("x.img") + "' bs=512 seek=100 count=8 conv=notrunc status=none"),
                  0);
    }
    fs::remove(mark());
    const ProcessResult r = run.wait();

    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("verified"), std::string::npos) << r.out;
    EXPECT_TRUE(ends_with(r.out, "failed\n")) << r.out;
    EXPECT_EQ(read_from_device(f.p, f.inner("x.bin")), stage1) << r.out;
    EXPECT_EQ(read_from_device(f.p, f.inner("x.dsk")), loader) << r.out;
    fs::remove_all(f.path());
}

INSTANTIATE_TEST_SUITE_P(
    Phases, ImageReplaced,
    testing::Values(
        ImageChange{"ntfs_renamed_before_its_listing", NTFS, "fsync 2", Change::renamed_over},
        ImageChange{"ntfs_renamed_at_the_first_write", NTFS, "pwrite 1", Change::renamed_over},
        ImageChange{"ntfs_renamed_at_the_flush", NTFS, "fsync 3", Change::renamed_over},
        ImageChange{"ntfs_renamed_at_the_loader_read_back", NTFS, "readback 1", Change::renamed_over},
        ImageChange{"ntfs_renamed_at_the_image_read_back", NTFS, "readback 2", Change::renamed_over},
        ImageChange{"ntfs_rewritten_before_its_listing", NTFS, "fsync 2", Change::rewritten_in_place},
        ImageChange{"ntfs_rewritten_at_the_first_write", NTFS, "pwrite 1", Change::rewritten_in_place},
        ImageChange{"ntfs_rewritten_at_the_flush", NTFS, "fsync 3", Change::rewritten_in_place},
        ImageChange{"ntfs_rewritten_at_the_image_read_back", NTFS, "readback 2", Change::rewritten_in_place},
        ImageChange{"fat32_renamed_before_its_listing", FAT32, "fsync 2", Change::renamed_over},
        ImageChange{"fat32_renamed_at_the_first_write", FAT32, "pwrite 1", Change::renamed_over},
        ImageChange{"fat32_renamed_at_the_flush", FAT32, "fsync 3", Change::renamed_over},
        ImageChange{"fat32_renamed_at_the_image_read_back", FAT32, "readback 2", Change::renamed_over}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the loader's name changed under the run ----

class NameChanged : public HeldRunSuite, public testing::WithParamInterface<int> {
protected:
    ProcessResult renamed_over_at(const Folder& f, const char* action, const Bytes& bytes, bool* renamed);
};

// A symlink named as the loader, pointed at another loader while the run
// is held before listing: the run keeps to the file it looked at, and the
// other loader is never written.
TEST_P(NameChanged, ARetargetedLinkDoesNotMoveTheRun) {
    Folder f = folder(GetParam(), "retarget");
    boot_files(f, "x", 1);
    replace(f.at("y.dsk"), read_bytes(work_.loader()));
    const fs::path link = work_.path() / "l.dsk";
    fs::create_symlink(f.at("x.dsk"), link);
    const Bytes shipped = read_bytes(f.at("y.dsk"));

    Background run(args(f.at("x.bin"), link.string(), f.at("x.img")),
                   shim_environment(disk_->image(), "sleep fsync 1", mark()));
    ASSERT_TRUE(wait_for_mark(mark(), run)) << run.wait().out;
    fs::remove(link);
    fs::create_symlink(f.at("y.dsk"), link);
    fs::remove(mark());
    const ProcessResult r = run.wait();

    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(read_from_device(f.p, f.inner("y.dsk")), shipped) << r.out;
    const Bytes loader = read_from_device(f.p, f.inner("x.dsk"));
    EXPECT_NE(loader, shipped) << r.out;
    EXPECT_EQ(le(loader, layout::IMAGE_CHECK_CRC, 4), crc32(read_bytes(f.at("x.img"))));
    fs::remove_all(f.path());
}

// A run on x.bin, x.dsk and x.img held by the shim's `action`, its loader
// renamed over meanwhile by a new file holding `bytes` -> the run's result;
// `renamed` says whether the driver took the rename.
ProcessResult NameChanged::renamed_over_at(const Folder& f, const char* action, const Bytes& bytes, bool* renamed) {
    Background run(args(f.at("x.bin"), f.at("x.dsk"), f.at("x.img")), shim_environment(disk_->image(), action, mark()));
    if (!wait_for_mark(mark(), run)) {
        ADD_FAILURE() << "the run was not held: " << run.wait().out;
        return {};
    }
    write_bytes(f.at("copy.dsk"), bytes);
    *renamed = ::rename(f.at("copy.dsk").c_str(), f.at("x.dsk").c_str()) == 0;
    fs::remove(mark());
    return run.wait();
}

// The loader renamed over by a copy of itself after the run held it, before
// it opens it for writing: the run stops there, saying that the file changed
// under it, and writes neither file.
TEST_P(NameChanged, ALoaderRenamedOverIsNotWritten) {
    Folder f = folder(GetParam(), "renamed");
    boot_files(f, "x", 1);
    const Bytes stage1 = read_bytes(f.at("x.bin")), shipped = read_bytes(f.at("x.dsk"));

    bool renamed = false;
    const ProcessResult r = renamed_over_at(f, "sleep fsync 2", shipped, &renamed);
    if (HasFailure()) return;
    if (!renamed) GTEST_SKIP() << "this driver can't rename a file over another";

    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find(cause::CHANGED_UNDER_THE_RUN), std::string::npos) << r.out;
    EXPECT_TRUE(ends_with(r.out, "configuring stage2 failed\n")) << r.out;
    EXPECT_EQ(read_from_device(f.p, f.inner("x.dsk")), shipped) << r.out;
    EXPECT_EQ(read_from_device(f.p, f.inner("x.bin")), stage1) << r.out;
    fs::remove_all(f.path());
}

// Renamed over after the run opened it for writing, as the first write
// starts: the descriptor still reaches the held file (ntfs-3g) or the
// driver sends its writes by name to the new file (fusefat); either way the
// read-back finds that the name leads to another file, the run says so and
// never "verified", the boot record is put back, and the loader's name
// holds either the copy or the bytes this run wrote, with the line.
TEST_P(NameChanged, ALoaderRenamedOverAtItsFirstWriteIsNoSuccess) {
    Folder f = folder(GetParam(), "renamed-late");
    boot_files(f, "x", 1);
    const Bytes stage1 = read_bytes(f.at("x.bin")), shipped = read_bytes(f.at("x.dsk"));

    bool renamed = false;
    const ProcessResult r = renamed_over_at(f, "sleep pwrite 1", shipped, &renamed);
    if (HasFailure()) return;
    if (!renamed) GTEST_SKIP() << "this driver can't rename a file over another";

    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("verified"), std::string::npos) << r.out;
    EXPECT_TRUE(ends_with(r.out, "configuring stage2 failed\n")) << r.out;
    EXPECT_EQ(read_from_device(f.p, f.inner("x.bin")), stage1) << r.out;
    if (read_from_device(f.p, f.inner("x.dsk")) != shipped)
        EXPECT_NE(r.out.find(std::string(cause::CHANGED_UNDER_THE_RUN) +
                             " (its name now leads to another file); it is left as it is"),
                  std::string::npos)
            << r.out;
    fs::remove_all(f.path());
}

INSTANTIATE_TEST_SUITE_P(Volumes, NameChanged, testing::Values(FAT32, NTFS),
                         [](const auto& info) { return kind_name(info.param); });

// ---- Linux paths as the system reads them ----

struct PathCase {
    const char* name;
    int slot;
    // Makes the files under the volume's folder `f` (and, for links and
    // mounts, under the test's work folder `w`); returns the three paths
    // given to zentrix and the volume path of the loader they name.
    std::function<std::vector<std::string>(HeldRunSuite&, const Folder& f, const fs::path& w)> arrange;
    const char* refusal;  // null: the named loader is installed; else part of the cause line
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class LinuxPaths : public HeldRunSuite, public testing::WithParamInterface<PathCase> {
public:
    using HeldRunSuite::boot_files;
    ~LinuxPaths() override {
        if (!bound_.empty()) shell("umount '" + bound_ + "' >/dev/null 2>&1");
    }
    std::string bound_;  // a bind mount the case made
};

// The named loader is installed (its bytes on the device carry the image's
// check), or the run is refused with its cause; a decoy loader at the
// place a changed path would lead to stays as shipped.
TEST_P(LinuxPaths, InstallTheNamedFileOrSayWhy) {
    const PathCase& c = GetParam();
    Folder f = folder(c.slot, std::string("paths-") + c.name);
    fs::create_directories(f.at("a"));
    replace(f.at("a/b.dsk"), read_bytes(work_.loader()));  // the decoy
    const std::vector<std::string> given = c.arrange(*this, f, work_.path());
    if (given.empty()) GTEST_SKIP() << "this volume can't hold the case's names";
    const Bytes shipped = read_bytes(work_.loader());

    const ProcessResult r = run_process(QUORVEX_ZENTRIX, args(given[0], given[1], given[2]),
                                        {{{"ZENTRIX_DISKS", disk_->image()}}, "", 0});
    EXPECT_EQ(read_from_device(f.p, f.inner("a/b.dsk")), shipped) << r.out;
    if (c.refusal != nullptr) {
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_NE(r.out.find(c.refusal), std::string::npos) << r.out;
    } else {
        EXPECT_EQ(r.exit_code, 1) << r.out;
        const Bytes loader = read_from_device(f.p, "/" + f.name + "/" + given[3]);
        ASSERT_FALSE(loader.empty()) << given[3];
        EXPECT_NE(loader, shipped) << r.out;
        EXPECT_EQ(le(loader, layout::IMAGE_CHECK_CRC, 4), crc32(read_bytes(given[2])));
    }
    fs::remove_all(f.path());
}

// The three files named `stem` in the folder `inside` of `f`; the paths and
// the loader's place in the folder.
std::vector<std::string> files_named(HeldRunSuite& t, const Folder& f, const std::string& inside,
                                     const std::string& stem) {
    fs::create_directories(f.path() + inside);
    static_cast<LinuxPaths&>(t).boot_files(Folder{f.p, f.name + inside}, stem, 4);
    const std::string at = f.path() + inside + "/" + stem;
    return {at + ".bin", at + ".dsk", at + ".img", inside.substr(inside.empty() ? 0 : 1) + (inside.empty() ? "" : "/") + stem + ".dsk"};
}

const PathCase path_cases[] = {
    {"ntfs_backslash_in_a_name", NTFS,
     [](HeldRunSuite& t, const Folder& f, const fs::path&) { return files_named(t, f, "", "a\\b"); }, nullptr},
    // FAT can't hold the name: the path names no file, not a/b.dsk.
    {"fat32_backslash_in_a_name", FAT32,
     [](HeldRunSuite& t, const Folder& f, const fs::path&) {
         std::vector<std::string> paths = files_named(t, f, "", "x");
         paths[1] = f.at("a\\b.dsk");
         return paths;
     },
     cause::DOES_NOT_EXIST},
    {"ntfs_backslash_in_a_mount_point", NTFS,
     [](HeldRunSuite& t, const Folder& f, const fs::path& w) {
         std::vector<std::string> paths = files_named(t, f, "", "x");
         const std::string mount = (w / "m\\nt").string();
         fs::create_directories(mount);
         if (shell("mount --bind '" + f.path() + "' '" + mount + "'") != 0) return std::vector<std::string>{};
         static_cast<LinuxPaths&>(t).bound_ = mount;
         for (int k = 0; k < 3; ++k) paths[k] = mount + paths[k].substr(f.path().size());
         return paths;
     },
     nullptr},
    {"fat32_backslash_in_a_mount_point", FAT32,
     [](HeldRunSuite& t, const Folder& f, const fs::path& w) {
         std::vector<std::string> paths = files_named(t, f, "", "x");
         const std::string mount = (w / "m\\nt").string();
         fs::create_directories(mount);
         if (shell("mount --bind '" + f.path() + "' '" + mount + "'") != 0) return std::vector<std::string>{};
         static_cast<LinuxPaths&>(t).bound_ = mount;
         for (int k = 0; k < 3; ++k) paths[k] = mount + paths[k].substr(f.path().size());
         return paths;
     },
     nullptr},
    // link/.. is the folder above the link's target, not the link's own.
    {"ntfs_dots_through_a_symlink", NTFS,
     [](HeldRunSuite& t, const Folder& f, const fs::path& w) {
         std::vector<std::string> paths = files_named(t, f, "/deep", "x");
         fs::create_directories(f.at("deep/sub"));
         fs::create_symlink(f.at("deep/sub"), w / "link");
         for (int k = 0; k < 3; ++k) paths[k] = (w / "link").string() + "/.." + paths[k].substr(f.at("deep").size());
         return paths;
     },
     nullptr},
    {"fat32_dots_through_a_symlink", FAT32,
     [](HeldRunSuite& t, const Folder& f, const fs::path& w) {
         std::vector<std::string> paths = files_named(t, f, "/deep", "x");
         fs::create_directories(f.at("deep/sub"));
         fs::create_symlink(f.at("deep/sub"), w / "link");
         for (int k = 0; k < 3; ++k) paths[k] = (w / "link").string() + "/.." + paths[k].substr(f.at("deep").size());
         return paths;
     },
     nullptr},
    {"ntfs_long_name", NTFS,
     [](HeldRunSuite& t, const Folder& f, const fs::path&) { return files_named(t, f, "", std::string(120, 'n')); },
     nullptr},
    {"fat32_long_name", FAT32,
     [](HeldRunSuite& t, const Folder& f, const fs::path&) { return files_named(t, f, "", std::string(120, 'n')); },
     nullptr},
    {"ntfs_odd_name", NTFS,
     [](HeldRunSuite& t, const Folder& f, const fs::path&) {
         return files_named(t, f, "/-odd  #%&", "-x  y;$(z)\u4e61");
     },
     nullptr},
    // fusefat takes ASCII names only.
    {"fat32_odd_name", FAT32,
     [](HeldRunSuite& t, const Folder& f, const fs::path&) {
         return files_named(t, f, "/-odd  #%&", "-x  y;$(z)");
     },
     nullptr},
    // Past the platform's 260-byte limit: refused before anything is read.
    {"fat32_path_past_the_limit", FAT32,
     [](HeldRunSuite& t, const Folder& f, const fs::path&) {
         std::vector<std::string> paths = files_named(t, f, "", "x");
         paths[1] = f.path() + "/" + std::string(100, 'd') + "/" + std::string(100, 'd') + "/../../x.dsk";
         return paths;
     },
     "invalid path"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LinuxPaths, testing::ValuesIn(path_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- signals ----

struct Stop {
    int slot;
    const char* signal;   // the shim's word
    const char* name;     // as the run names it
    const char* phase;    // the call before which it is raised
    bool before_writes;   // nothing written yet
};

void PrintTo(const Stop& s, std::ostream* os) { *os << s.signal << " " << s.phase; }

class Signals : public HeldRunSuite, public testing::WithParamInterface<Stop> {};

// Raised at the process before the call: the run ends at its next safe
// point with its closing line, the files as they were.
TEST_P(Signals, EndWithTheClosingLineAndTheFilesAsBefore) {
    const Stop& s = GetParam();
    std::string phase = s.phase;
    phase[phase.find(' ')] = '-';
    Folder f = folder(s.slot, std::string("signal-") + s.signal + "-" + phase);
    boot_files(f, "x", 1);
    const Bytes stage1 = read_bytes(f.at("x.bin")), loader = read_bytes(f.at("x.dsk"));
    const std::string calls = std::string(s.signal) + " " + s.phase;
    const ProcessResult r = run_process(QUORVEX_ZENTRIX, args(f.at("x.bin"), f.at("x.dsk"), f.at("x.img")),
                                        {shim_environment(disk_->image(), calls, mark()), "", 0});

    EXPECT_EQ(r.exit_code, 0) << r.out;
    const std::string stopped = cause::STOPPED + std::string(s.name);
    if (s.before_writes) {
        EXPECT_TRUE(ends_with(r.out, stopped + cause::STOPPED_BEFORE_WRITING + "\nconfiguring stage2 failed\n"))
            << r.out;
    } else {
        EXPECT_NE(r.out.find(stopped + cause::STOPPED_WHILE_WRITING + "\n"), std::string::npos) << r.out;
        EXPECT_TRUE(ends_with(r.out, std::string(PUT_BACK) + "configuring stage2 failed\n")) << r.out;
    }
    EXPECT_EQ(read_from_device(f.p, f.inner("x.bin")), stage1) << r.out;
    EXPECT_EQ(read_from_device(f.p, f.inner("x.dsk")), loader) << r.out;
    fs::remove_all(f.path());
}

std::vector<Stop> stops() {
    struct Phase {
        const char* call;
        bool before_writes;
    };
    const Phase phases[] = {{"fsync 1", true},  {"fsync 2", true},     {"pwrite 1", false}, {"pwrite 2", false},
                            {"fsync 3", false}, {"readback 1", false}, {"readback 2", false}};
    const std::pair<const char*, const char*> signals[] = {{"int", "SIGINT"}, {"term", "SIGTERM"}, {"hup", "SIGHUP"}};
    std::vector<Stop> all;
    for (int slot : {FAT32, NTFS})
        for (const auto& [word, name] : signals)
            for (const Phase& phase : phases) all.push_back(Stop{slot, word, name, phase.call, phase.before_writes});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Phases, Signals, testing::ValuesIn(stops()), [](const auto& info) {
    std::string phase = info.param.phase;
    for (char& ch : phase)
        if (ch == ' ') ch = '_';
    return kind_name(info.param.slot) + "_" + info.param.signal + "_at_" + phase;
});

// A SIGTERM sent from outside while the run is held between its two
// writes, as a user's kill or the system's shutdown sends it, captured
// through a pipe as the setup captures it: every line arrives, the last
// one the failure line, and the files are put back.
TEST_F(HeldRunSuite, TerminatedFromOutsideBetweenTheWrites) {
    for (int slot : {FAT32, NTFS}) {
        Folder f = folder(slot, "terminated");
        boot_files(f, "x", 1);
        const Bytes stage1 = read_bytes(f.at("x.bin")), loader = read_bytes(f.at("x.dsk"));
        Background run(args(f.at("x.bin"), f.at("x.dsk"), f.at("x.img")),
                       shim_environment(disk_->image(), "sleep pwrite 2", mark()));
        ASSERT_TRUE(wait_for_mark(mark(), run)) << run.wait().out;
        ::kill(run.pid(), SIGTERM);
        fs::remove(mark());
        const ProcessResult r = run.wait();
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(r.out.rfind("Your Command Parameters Are :\n", 0), 0u) << r.out;
        EXPECT_NE(r.out.find(cause::STOPPED + std::string("SIGTERM") + cause::STOPPED_WHILE_WRITING + "\n"),
                  std::string::npos)
            << r.out;
        EXPECT_TRUE(ends_with(r.out, std::string(PUT_BACK) + "configuring stage2 failed\n")) << r.out;
        EXPECT_EQ(read_from_device(f.p, f.inner("x.bin")), stage1) << r.out;
        EXPECT_EQ(read_from_device(f.p, f.inner("x.dsk")), loader) << r.out;
        fs::remove_all(f.path());
    }
}

}  // namespace
