// `zentrix -c` on real volumes (sfdisk, mkfs.fat and mkntfs, fusefat and
// ntfs-3g; root): intact after an install; after the image or the loader is
// moved as the disk's optimiser moves it (copied to a new file, renamed over
// the old one, and the freed sectors used for something else) the check
// names the moved file and a boot in QEMU through a GRUB rescue CD stops
// with the loader's message; after the install is run again on the same
// files the check says intact and the boot starts the image. Every check
// runs under strace: it opens nothing for writing and writes nowhere but
// to its standard output and error.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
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
const std::string marker = "QUORVEX-CHECKED-IMAGE-STARTED";
const std::string strace = "/usr/bin/strace";  // Debian's strace (tools/install-deps)

// fusefat refuses to rewrite an existing file from its start: a new one.
void replace(const fs::path& path, const Bytes& bytes) {
    fs::remove(path);
    write_bytes(path, bytes);
}

// Moves a file as a defragmenter would: its bytes on other clusters, under
// the same name.
void move_clusters(const std::string& path) {
    const std::string copy = path + ".new";
    replace(copy, read_bytes(path));
    fs::rename(copy, path);
}

struct Stretch {
    std::uint64_t start, count;
};

// The runs of a "stage2(...)" or "disk image(...)" line of an install.
std::vector<Stretch> runs_of(const std::string& out, const std::string& label) {
    std::smatch m;
    std::vector<Stretch> runs;
    if (!std::regex_search(out, m, std::regex("(^|\n)" + label + "\\(([0-9+,]+)\\)\n"))) return runs;
    std::stringstream list(m[2].str());
    for (std::string run; std::getline(list, run, ',');) {
        const std::size_t plus = run.find('+');
        runs.push_back({std::stoull(run.substr(0, plus)), std::stoull(run.substr(plus + 1))});
    }
    return runs;
}

// What a check run opened or wrote that it must not have: every line of
// strace's log that opens for writing, makes, renames, removes or
// truncates a file, or writes anywhere but to standard output and error.
std::string writes_in(const std::string& log_path) {
    std::ifstream log(log_path);
    static const std::regex opened("open(at|at2)?\\(.*O_(WRONLY|RDWR|CREAT|TRUNC)");
    static const std::regex changed("(^|[ \\]])(creat|truncate|ftruncate|rename|renameat2?|unlink|unlinkat|mkdir)\\(");
    static const std::regex wrote("(^|[ \\]])(write|pwrite64|writev|pwritev2?)\\(([0-9]+)");
    std::string found;
    for (std::string line; std::getline(log, line);) {
        std::smatch m;
        const bool to_console = std::regex_search(line, m, wrote) && (m[3] == "1" || m[3] == "2");
        if (std::regex_search(line, opened) || std::regex_search(line, changed) ||
            (std::regex_search(line, wrote) && !to_console))
            found += line + "\n";
    }
    return found;
}

struct Volume {
    const char* name;
    int slot;               // the loop disk's partition
    const char* grub_root;  // the same volume as GRUB names it
};
void PrintTo(const Volume& v, std::ostream* os) { *os << v.name; }

class InstallCheck : public LoopDiskSuite, public testing::WithParamInterface<Volume> {
protected:
    void SetUp() override {
        LoopDiskSuite::SetUp();
        if (IsSkipped()) return;
        if (!fs::exists(strace)) GTEST_SKIP() << "no " << strace << " to watch the check with";
        folder_name_ = std::string("checked-") + GetParam().name;
        folder_ = disk_->partitions()[static_cast<std::size_t>(GetParam().slot)].mount + "/" + folder_name_;
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        stage1_ = folder_ + "/stage1.bin";
        loader_ = folder_ + "/loader.dsk";
        image_ = folder_ + "/floppy.img";
        replace(stage1_, read_bytes(work_.stage1()));
        replace(loader_, read_bytes(work_.loader()));
        replace(image_, marked_image(layout::IMAGE_SIZE_1440K, marker));
    }
    void TearDown() override {
        if (!folder_.empty()) fs::remove_all(folder_);
    }
    ProcessOptions disks() const {
        ProcessOptions options;
        options.environment = {{"ZENTRIX_DISKS", disk_->image()}};
        return options;
    }
    ProcessResult install() { return run_process(zentrix, {"-1", stage1_, "-2", loader_, "-i", image_}, disks()); }

    // `zentrix -c` under strace; a finding of the trace fails the test.
    ProcessResult check() {
        const std::string log = (work_.path() / "strace.log").string();
        const std::string calls =
            "trace=open,openat,openat2,creat,truncate,ftruncate,rename,renameat,renameat2,unlink,unlinkat,mkdir,"
            "write,pwrite64,writev,pwritev,pwritev2";
        const ProcessResult run = run_process(
            strace, {"-f", "-qq", "-o", log, "-e", calls, zentrix, "-c", "-1", stage1_, "-2", loader_, "-i", image_},
            disks());
        EXPECT_EQ(writes_in(log), "") << "the check opened a file for writing or wrote one";
        return run;
    }
    std::string lines(const std::string& boot_record, const std::string& loader, const std::string& image) const {
        return "boot record " + stage1_ + ": " + boot_record + "\nloader " + loader_ + ": " + loader +
               "\nfloppy image " + image_ + ": " + image + "\n";
    }

    // Boots a copy of the disk whose sectors `freed` were taken by other
    // data since; the screen once the image's mark or a stop message shows.
    std::string boot(const std::string& name, const std::vector<Stretch>& freed) {
        disk_->sync();
        const fs::path dir = work_.path() / name;
        fs::create_directories(dir);
        const fs::path copy = work_.path() / "disk.img";
        fs::copy_file(disk_->image(), copy, fs::copy_options::overwrite_existing);
        {
            std::fstream disk(copy, std::ios::in | std::ios::out | std::ios::binary);
            const std::string other(layout::SECTOR_SIZE, '\x5a');
            for (const Stretch& run : freed)
                for (std::uint64_t k = 0; k < run.count; ++k) {
                    disk.seekp(static_cast<std::streamoff>((run.start + k) * layout::SECTOR_SIZE));
                    disk.write(other.data(), static_cast<std::streamsize>(other.size()));
                }
        }
        const fs::path cd =
            boot_tests::make_grub_chainloader_cd(dir, GetParam().grub_root, "/" + folder_name_ + "/stage1.bin");
        boot_tests::QemuPc pc(dir, boot_tests::boot_from_cd_args(copy.string(), cd));
        EXPECT_TRUE(pc.running()) << pc.error();
        return pc.screen_when([&](const std::string& text) {
            return text.find(marker) != std::string::npos ||
                   std::regex_search(text, std::regex("LOAD .* Error|Err [0-9]+: "));
        });
    }

    WorkDir work_;
    std::string folder_name_, folder_, stage1_, loader_, image_;
};

// The file that is moved, what the check says of the three files then, and
// the boot's stop message.
struct Move {
    const char* name;
    bool loader;  // the loader, else the image
    const char* boot_record_line;
    const char* loader_line;
    const char* image_line;
    const char* stop;
};

const Move moves[] = {
    {"image", false, "intact", "intact", "moved since the install", "Err 19: This is not the image installed"},
    {"loader", true, "does not point at the loader's first sector N (the loader moved since the install)",
     "moved since the install", "intact", "LOAD Bad Loader Error"},
};

}  // namespace

TEST_P(InstallCheck, IntactAfterInstallNamesAMovedFileAndIntactAfterRepair) {
    for (const Move& move : moves) {
        SCOPED_TRACE(std::string("moved: ") + move.name);
        replace(stage1_, read_bytes(work_.stage1()));
        replace(loader_, read_bytes(work_.loader()));
        const ProcessResult installed = install();
        ASSERT_EQ(installed.exit_code, 1) << installed.out << installed.err;
        const std::vector<Stretch> old = runs_of(installed.out, move.loader ? "stage2" : "disk image");
        ASSERT_FALSE(old.empty()) << installed.out;

        ProcessResult checked = check();
        EXPECT_EQ(checked.exit_code, 1) << checked.out << checked.err;
        EXPECT_EQ(checked.out.rfind("Your Command Parameters Are :\n", 0), 0u) << checked.out;
        EXPECT_NE(checked.out.find(lines("intact", "intact", "intact") + cause::CHECK_INTACT + "\n"),
                  std::string::npos)
            << checked.out;

        move_clusters(move.loader ? loader_ : image_);
        checked = check();
        EXPECT_EQ(checked.exit_code, 0) << checked.out;
        // The loader's new first sector stands where the line names it.
        const std::string out = std::regex_replace(checked.out, std::regex("first sector [0-9]+"), "first sector N");
        EXPECT_NE(out.find(lines(move.boot_record_line, move.loader_line, move.image_line) +
                           cause::CHECK_NOT_INTACT),
                  std::string::npos)
            << checked.out;
        const std::string stopped = boot(std::string("moved-") + move.name, old);
        EXPECT_NE(stopped.find(move.stop), std::string::npos) << stopped;
        EXPECT_EQ(stopped.find(marker), std::string::npos) << stopped;

        const ProcessResult repaired = install();
        ASSERT_EQ(repaired.exit_code, 1) << repaired.out << repaired.err;
        checked = check();
        EXPECT_EQ(checked.exit_code, 1) << checked.out;
        EXPECT_NE(checked.out.find(lines("intact", "intact", "intact")), std::string::npos) << checked.out;
        const std::string started = boot(std::string("repaired-") + move.name, old);
        EXPECT_NE(started.find(marker), std::string::npos) << started;
    }
}

// A file gone, or one that is not ours, is named; the others still checked.
TEST_P(InstallCheck, NamesAMissingOrForeignFile) {
    ASSERT_EQ(install().exit_code, 1);
    fs::remove(image_);
    ProcessResult checked = check();
    EXPECT_EQ(checked.exit_code, 0);
    EXPECT_NE(checked.out.find(lines("intact", "intact", "missing")), std::string::npos) << checked.out;

    replace(image_, marked_image(layout::IMAGE_SIZE_1440K, marker));
    ASSERT_EQ(install().exit_code, 1);
    replace(stage1_, Bytes(512, 0x11));
    checked = check();
    EXPECT_EQ(checked.exit_code, 0);
    EXPECT_NE(checked.out.find(lines("not a boot record of this program", "intact", "intact")), std::string::npos)
        << checked.out;
}

// The image's bytes changed where they lie (written in place, same
// clusters): the table still names its sectors, the image check does not
// match.
TEST_P(InstallCheck, NamesAnImageChangedInPlace) {
    ASSERT_EQ(install().exit_code, 1);
    {
        std::fstream image(image_, std::ios::in | std::ios::out | std::ios::binary);
        image.seekp(4096);
        image.write("other bytes", 11);
    }
    const ProcessResult checked = check();
    EXPECT_EQ(checked.exit_code, 0);
    EXPECT_NE(checked.out.find(lines("intact", "intact",
                                     "changed since the install (its bytes are not those the loader checks at boot)")),
              std::string::npos)
        << checked.out;
}

std::string volume_name(const testing::TestParamInfo<Volume>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(OnVolumes, InstallCheck,
                         testing::Values(Volume{"Fat32", 0, "(hd0,msdos1)"}, Volume{"Ntfs", 2, "(hd0,msdos6)"}),
                         volume_name);
