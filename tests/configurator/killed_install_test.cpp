// The real zentrix killed (SIGKILL from a preloaded shim, fault_shim.c) at
// each write, flush and read-back of a first install and of a re-install, on
// a FAT32 volume served by fusefat and an NTFS volume served by ntfs-3g, both
// made by mkfs (root; loop devices, FUSE). After each kill the boot record
// and the loader are as they were, or as a whole run installs them, or in a
// half state whose every byte is one of those two. Every distinct end state
// (and those of failed runs whose undo could not put everything back) is
// then booted in QEMU through a GRUB rescue CD chainloading the boot record,
// as the NT boot loader would: it starts the image it was installed for, or
// it stops with a message on the screen; never another image, never a
// silent hang.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cause_lines.h"
#include "grub_rescue.h"
#include "layout.h"
#include "loop_disk_suite.h"
#include "marked_image.h"
#include "qemu_pc.h"
#include "run_process.h"
#include "work_dir.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string zentrix = QUORVEX_ZENTRIX;
const std::string shim = QUORVEX_FAULT_SHIM;

const std::string marker_a = "QUORVEX-IMAGE-A-STARTED";
const std::string marker_b = "QUORVEX-IMAGE-B-STARTED";

// The boot record and the loader as they are at one moment.
struct BootFiles {
    Bytes stage1, loader;
    bool operator<(const BootFiles& o) const { return std::tie(stage1, loader) < std::tie(o.stage1, o.loader); }
    bool operator==(const BootFiles& o) const { return stage1 == o.stage1 && loader == o.loader; }
};

// Each byte is the one `a` or `b` holds there: what a write that stopped
// part way leaves, and nothing else.
bool mix_of(const Bytes& now, const Bytes& a, const Bytes& b) {
    if (now.size() != a.size() || now.size() != b.size()) return false;
    for (std::size_t i = 0; i < now.size(); ++i)
        if (now[i] != a[i] && now[i] != b[i]) return false;
    return true;
}

// Rewrites a file's bytes in place, on the clusters it has (one write
// through a new descriptor, which fusefat keeps), and reads them back.
bool put(const std::string& path, const Bytes& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0) return false;
    const bool wrote = ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && wrote && read_bytes(path) == bytes;
}

// fusefat refuses to rewrite an existing file from its start with O_TRUNC:
// a new file is made.
void replace(const fs::path& path, const Bytes& bytes) {
    fs::remove(path);
    write_bytes(path, bytes);
}

struct Group {
    const char* name;
    int slot;               // the loop disk's partition
    const char* grub_root;  // the same volume as GRUB names it
    bool reinstall;         // image A is installed first; the run installs B
};

void PrintTo(const Group& g, std::ostream* os) { *os << g.name; }

class KilledInstall : public LoopDiskSuite, public testing::WithParamInterface<Group> {
protected:
    ProcessResult install(const std::string& image, const std::string& fault, const std::string& counts = "") {
        ProcessOptions options;
        options.environment = {{"ZENTRIX_DISKS", disk_->image()}, {"LD_PRELOAD", shim}};
        if (!fault.empty()) options.environment.emplace_back("QUORVEX_FAULT", fault);
        if (!counts.empty()) options.environment.emplace_back("QUORVEX_FAULT_COUNTS", counts);
        return run_process(zentrix, {"-1", stage1_, "-2", loader_, "-i", image}, options);
    }
    BootFiles now() const { return {read_bytes(stage1_), read_bytes(loader_)}; }
    bool set(const BootFiles& files) const { return put(stage1_, files.stage1) && put(loader_, files.loader); }

    // Boots the disk with the boot files as they are; the screen once it
    // shows an image's mark or a stop message (or after the limit).
    std::string boot(const fs::path& cd, const std::string& name) {
        disk_->sync();
        const fs::path dir = work_.path() / name;
        fs::create_directories(dir);
        const fs::path copy = work_.path() / "disk.img";
        fs::copy_file(disk_->image(), copy, fs::copy_options::overwrite_existing);
        boot_tests::QemuPc pc(dir, boot_tests::boot_from_cd_args(copy.string(), cd));
        EXPECT_TRUE(pc.running()) << pc.error();
        return pc.screen_when(ended);
    }
    static bool stopped_with_message(const std::string& screen) {
        static const std::regex stop("(^|\n)(LOAD .* Error|.*Err [0-9]+: [^\n]+)\n");
        return std::regex_search(screen, stop);
    }
    static bool ended(const std::string& screen) {
        return screen.find(marker_a) != std::string::npos || screen.find(marker_b) != std::string::npos ||
               stopped_with_message(screen);
    }

    WorkDir work_;
    std::string stage1_, loader_;
};

std::map<std::string, int> parse_counts(const std::string& path) {
    std::map<std::string, int> counts;
    std::ifstream in(path);
    std::string kind;
    int n;
    while (in >> kind >> n) counts[kind] = n;
    return counts;
}

}  // namespace

TEST_P(KilledInstall, EndsAsBeforeInstalledOrHalfAndEveryEndBootsRightOrSaysWhy) {
    const Group& g = GetParam();
    const Partition& p = disk_->partitions()[static_cast<std::size_t>(g.slot)];
    const std::string folder_name = std::string("killed-") + (g.reinstall ? "again" : "first");
    const std::string folder = p.mount + "/" + folder_name;
    fs::create_directories(folder);
    stage1_ = folder + "/stage1.bin";
    loader_ = folder + "/loader.dsk";
    const std::string image_a = folder + "/a.img", image_b = folder + "/b.img";
    replace(stage1_, read_bytes(work_.stage1()));
    replace(loader_, read_bytes(work_.loader()));
    replace(image_a, marked_image(layout::IMAGE_SIZE_1440K, marker_a));
    replace(image_b, marked_image(layout::IMAGE_SIZE_2880K, marker_b));
    if (g.reinstall) {
        const ProcessResult first = install(image_a, "");
        ASSERT_EQ(first.exit_code, 1) << first.out;
    }
    const BootFiles before = now();
    // A whole run, counting the calls the kills are placed at.
    const std::string counts_file = (work_.path() / "counts").string();
    const ProcessResult whole = install(image_b, "", counts_file);
    ASSERT_EQ(whole.exit_code, 1) << whole.out << whole.err;
    ASSERT_NE(whole.out.find("\nverified "), std::string::npos) << whole.out;
    const BootFiles installed = now();
    const std::map<std::string, int> counts = parse_counts(counts_file);
    ASSERT_GE(counts.at("pwrite"), 1);
    ASSERT_GE(counts.at("readback"), 1);

    std::vector<std::string> kills;
    for (const char* kind : {"pwrite", "fsync", "syncfs"})
        for (int n = 1; n <= counts.at(kind); ++n) kills.push_back("kill " + std::string(kind) + " " + std::to_string(n));
    for (int n = 1; n <= counts.at("pwrite"); ++n) kills.push_back("tear pwrite " + std::to_string(n));
    kills.push_back("kill readback 1");
    kills.push_back("kill readback " + std::to_string(counts.at("readback")));

    // Every end state, with the runs that left it.
    std::map<BootFiles, std::vector<std::string>> ends;
    ends[before].push_back("before the run");
    ends[installed].push_back("a whole run");
    for (const std::string& kill : kills) {
        SCOPED_TRACE(kill);
        ASSERT_TRUE(set(before)) << "can't put the boot files back before the next run";
        const ProcessResult run = install(image_b, kill);
        EXPECT_EQ(run.exit_code, 128 + SIGKILL) << "the kill was never met:\n" << run.out << run.err;
        const BootFiles end = now();
        const bool as_before = end == before, as_installed = end == installed;
        EXPECT_TRUE(as_before || as_installed ||
                    (mix_of(end.stage1, before.stage1, installed.stage1) &&
                     mix_of(end.loader, before.loader, installed.loader)))
            << "a boot file holds bytes neither from before the run nor from the install";
        ends[end].push_back(kill);
    }
    // A run failed after its writes (the image's read-back), counting the
    // writes of its undo; each of them is killed too.
    ASSERT_TRUE(set(before));
    const ProcessResult undone = install(image_b, "readback 2", counts_file);
    ASSERT_NE(undone.out.find(cause::PUT_BACK), std::string::npos) << undone.out;
    ends[now()].push_back("readback 2");
    std::vector<std::string> faults = {"readback 2, pwrite 3",   "readback 2, pwrite 4",   "readback 2, fsync 5",
                                       "readback 2, syncfs 6",   "readback 2, readback 3", "fsync 3, pwrite 3"};
    for (int n = counts.at("pwrite") + 1; n <= parse_counts(counts_file).at("pwrite"); ++n)
        for (const char* action : {"kill", "tear"})
            faults.push_back("readback 2, " + std::string(action) + " pwrite " + std::to_string(n));
    // Failed runs whose undo failed too, or was killed, leave the boot
    // files in states of their own; one that is put back must be as before.
    for (const std::string& fault : faults) {
        SCOPED_TRACE(fault);
        ASSERT_TRUE(set(before)) << "can't put the boot files back before the next run";
        const ProcessResult run = install(image_b, fault);
        const bool killed = fault.find("kill") != std::string::npos || fault.find("tear") != std::string::npos;
        EXPECT_EQ(run.exit_code, killed ? 128 + SIGKILL : 0) << run.out;
        const BootFiles end = now();
        if (run.out.find(cause::PUT_BACK) != std::string::npos) EXPECT_TRUE(end == before) << run.out;
        ends[end].push_back(fault);
    }

    // Each distinct end state booted once.
    const fs::path cd = boot_tests::make_grub_chainloader_cd(work_.path(), g.grub_root, "/" + folder_name + "/stage1.bin");
    ASSERT_FALSE(cd.empty());
    int index = 0;
    for (const auto& [files, runs] : ends) {
        std::string which;
        for (const std::string& run : runs) which += (which.empty() ? "" : "; ") + run;
        SCOPED_TRACE("end state of: " + which);
        ASSERT_TRUE(set(files)) << "can't put the end state on the volume";
        const std::string screen = boot(cd, "boot" + std::to_string(index++));
        const bool started_a = screen.find(marker_a) != std::string::npos;
        const bool started_b = screen.find(marker_b) != std::string::npos;
        const bool message = stopped_with_message(screen);
        EXPECT_TRUE(started_a || started_b || message) << "no image started and no message:\n" << screen;
        std::smatch stop;
        std::regex_search(screen, stop, std::regex("(LOAD .* Error|Err [0-9]+: [^\n]+)"));
        std::cout << "[ boot     ] " << which << ": "
                  << (started_a ? "image A" : started_b ? "image B" : message ? stop.str() : "nothing") << "\n";
        if (files == installed) EXPECT_TRUE(started_b) << screen;
        else if (files == before) EXPECT_TRUE(g.reinstall ? started_a : message && !started_a && !started_b) << screen;
        else {
            EXPECT_FALSE(started_a && !g.reinstall) << "an image never installed started:\n" << screen;
        }
    }
    ASSERT_TRUE(set(before));
}

std::string group_name(const testing::TestParamInfo<Group>& info) { return info.param.name; }

// One instantiation per volume, each its own ctest entry (Fat32/*, Ntfs/*).
INSTANTIATE_TEST_SUITE_P(Fat32, KilledInstall,
                         testing::Values(Group{"first", 0, "(hd0,msdos1)", false},
                                         Group{"reinstall", 0, "(hd0,msdos1)", true}),
                         group_name);
INSTANTIATE_TEST_SUITE_P(Ntfs, KilledInstall,
                         testing::Values(Group{"first", 2, "(hd0,msdos6)", false},
                                         Group{"reinstall", 2, "(hd0,msdos6)", true}),
                         group_name);
