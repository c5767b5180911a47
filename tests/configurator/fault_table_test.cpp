// Faults injected into the real zentrix on real volumes (FAT32 through
// fusefat, NTFS through ntfs-3g; root): a preloaded shim (fault_shim.c)
// fails one write, flush or read-back, or one of each in the install and
// its undo, of a first install and of a re-install. After each run the boot
// record and the loader are either as they were (and the run says it put
// them back), or installed and verified (exit code 1), or the run names the
// file that is damaged (or, failing before any write, it is refused and the
// files are untouched); never a "put back" that did not happen.
#include <gtest/gtest.h>

#include <filesystem>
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

const std::string zentrix = QUORVEX_ZENTRIX;
const std::string shim = QUORVEX_FAULT_SHIM;

// fusefat refuses to rewrite an existing file: it is deleted first.
void replace(const fs::path& path, const Bytes& bytes) {
    fs::remove(path);
    write_bytes(path, bytes);
}

enum class Outcome { refused, put_back, damaged };

struct Fault {
    const char* name;
    const char* calls;  // QUORVEX_FAULT
    Outcome outcome;    // what the run must end with
    // A re-install writes the boot record only where its bytes change; they
    // don't (the loader stays where it was), so its undo writes the loader
    // alone and its write counts shift by one.
    Outcome reinstall_outcome = outcome;
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

// Each kind alone at each of its calls in a run, and a failure in the
// install followed by one in its undo. Flushes: the loader's and the
// image's before they are listed (1, 2: the run is refused), the loader's
// and the boot record's after the writes (3, 4), then the undo's (5, 6).
// Writes: the loader, the boot record (1, 2), then the undo's boot record
// and loader (3, 4). Read-backs: the loader's sectors, then the image's.
const Fault faults[] = {
    {"loader_flush_before_listing", "fsync 1", Outcome::refused},
    {"loader_write", "pwrite 1", Outcome::put_back},
    {"boot_record_write", "pwrite 2", Outcome::put_back},
    {"loader_fsync", "fsync 3", Outcome::put_back},
    {"boot_record_fsync", "fsync 4", Outcome::put_back},
    {"loader_syncfs", "syncfs 3", Outcome::put_back},
    {"boot_record_syncfs", "syncfs 4", Outcome::put_back},
    {"loader_read_back", "readback 1", Outcome::put_back},
    {"image_read_back", "readback 2", Outcome::put_back},
    {"image_read_back_late", "readback 40", Outcome::put_back},
    {"read_back_then_boot_record_restore_write", "readback 2, pwrite 3", Outcome::damaged},
    {"read_back_then_loader_restore_write", "readback 2, pwrite 4", Outcome::damaged, Outcome::put_back},
    {"read_back_then_boot_record_restore_fsync", "readback 2, fsync 5", Outcome::damaged},
    {"read_back_then_loader_restore_syncfs", "readback 2, syncfs 6", Outcome::damaged},
    {"read_back_then_restore_read_back", "readback 2, readback 3", Outcome::damaged},
    {"loader_fsync_then_restore_write", "fsync 3, pwrite 3", Outcome::damaged},
};

class FaultTable : public LoopDiskSuite,
                   public testing::WithParamInterface<std::tuple<int, bool, Fault>> {};

ProcessResult install(const std::string& disks, const std::string& folder, const std::string& image,
                      const char* fault) {
    ProcessOptions options;
    options.environment = {{"ZENTRIX_DISKS", disks}};
    if (fault != nullptr) {
        options.environment.emplace_back("LD_PRELOAD", shim);
        options.environment.emplace_back("QUORVEX_FAULT", fault);
    }
    return run_process(zentrix, {"-1", folder + "/stage1.bin", "-2", folder + "/loader.dsk", "-i", image}, options);
}

}  // namespace

TEST_P(FaultTable, EndsAsItWasInstalledOrSaysDamaged) {
    const auto& [slot, reinstall, fault] = GetParam();
    const Partition& p = disk_->partitions()[static_cast<std::size_t>(slot)];
    WorkDir work;
    const std::string folder = p.mount + "/fault-" + std::string(fault.name) + (reinstall ? "-again" : "");
    fs::create_directories(folder);
    replace(folder + "/stage1.bin", read_bytes(work.stage1()));
    replace(folder + "/loader.dsk", read_bytes(work.loader()));
    Bytes other = read_bytes(work.make_image("b.img", layout::IMAGE_SIZE_2880K));
    replace(folder + "/b.img", other);
    const std::string disks = disk_->image();
    if (reinstall) {
        replace(folder + "/a.img", read_bytes(work.make_image("a.img", layout::IMAGE_SIZE_1440K)));
        const ProcessResult first = install(disks, folder, folder + "/a.img", nullptr);
        ASSERT_EQ(first.exit_code, 1) << first.out;
    }
    const Bytes stage1 = read_bytes(folder + "/stage1.bin"), loader = read_bytes(folder + "/loader.dsk");

    const ProcessResult run = install(disks, folder, folder + "/b.img", fault.calls);
    const Bytes stage1_now = read_bytes(folder + "/stage1.bin"), loader_now = read_bytes(folder + "/loader.dsk");
    const bool verified = run.out.find("\nverified ") != std::string::npos;
    const bool put_back = run.out.find(cause::PUT_BACK) != std::string::npos;
    if (run.exit_code == 1) {
        ADD_FAILURE() << "the fault was never met: " << fault.calls;
        EXPECT_TRUE(verified) << run.out;
        EXPECT_FALSE(put_back) << run.out;
    } else {
        EXPECT_EQ(run.exit_code, 0) << run.out;
        EXPECT_FALSE(verified) << run.out;
        const bool boot_record_damaged = run.out.find("the boot record " + folder + "/stage1.bin is damaged: ") != std::string::npos;
        // A boot record not proved back keeps the loader this run wrote.
        const bool loader_damaged =
            run.out.find("the loader " + folder + "/loader.dsk is damaged: ") != std::string::npos ||
            run.out.find("the loader " + folder + "/loader.dsk is left as this run wrote it") != std::string::npos;
        // Put back, refused before writing, or damaged: every file not
        // named damaged holds what it held before the run.
        if (!boot_record_damaged) EXPECT_EQ(stage1_now, stage1) << run.out;
        if (!loader_damaged) EXPECT_EQ(loader_now, loader) << run.out;
        if (put_back) EXPECT_FALSE(boot_record_damaged || loader_damaged) << run.out;
        switch (reinstall ? fault.reinstall_outcome : fault.outcome) {
            case Outcome::refused: EXPECT_FALSE(put_back || boot_record_damaged || loader_damaged) << run.out; break;
            case Outcome::put_back: EXPECT_TRUE(put_back) << run.out; break;
            case Outcome::damaged: EXPECT_TRUE(boot_record_damaged || loader_damaged) << run.out; break;
        }
    }
    EXPECT_EQ(read_bytes(folder + "/b.img"), other) << "the image is only read";
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, FaultTable,
    testing::Combine(testing::Values(0, 2),  // the primary FAT32 partition, the NTFS logical drive
                     testing::Bool(), testing::ValuesIn(faults)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == 0 ? "fat32_" : "ntfs_") +
               (std::get<1>(info.param) ? "reinstall_" : "first_") + std::get<2>(info.param).name;
    });
