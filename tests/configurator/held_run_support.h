// What the tests of held runs share (root: loop devices, FUSE): the real
// zentrix started in the background, slowed where the fault shim's "sleep"
// action holds it, and the boot files read back from the volume's device by
// sleuthkit.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "loop_disk.h"
#include "run_process.h"
#include "work_dir.h"

namespace held_runs {

using testing_support::Bytes;
using testing_support::Partition;
using testing_support::ProcessResult;
using Environment = std::vector<std::pair<std::string, std::string>>;

// A zentrix run in the background, its output kept in files.
class Background {
public:
    // Starts zentrix with `args`; `environment` added to the test's own.
    Background(const std::vector<std::string>& args, const Environment& environment);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the end of the run: its exit code (-1 when it did not exit
    // by itself) and output.
    ProcessResult wait();
    // Whether the run has ended (without waiting).
    bool ended();

private:
    pid_t pid_ = -1;
    int status_ = -1;
    bool waited_ = false;
    std::filesystem::path out_, err_;
};

// The environment that preloads the shim with `calls` (QUORVEX_FAULT) and,
// for a "sleep" action, `mark` as the file it makes while it waits.
Environment shim_environment(const std::string& disks, const std::string& calls, const std::string& mark);

// Waits until the shim's mark exists (true) or `run` ended first (false),
// at most 60 s.
bool wait_for_mark(const std::string& mark, Background& run);

// fusefat refuses to rewrite an existing file: it is deleted first.
void replace(const std::filesystem::path& path, const Bytes& bytes);

// A file's bytes as sleuthkit reads them from the volume's device; `inner`
// is its path inside the volume. Empty when sleuthkit can't find it.
Bytes read_from_device(const Partition& p, const std::string& inner);

// Why sleuthkit can't be used here, or empty.
std::string missing_sleuthkit();

// CRC-32 (IEEE 802.3) of `bytes`: the check the loader stores.
std::uint32_t crc32(const Bytes& bytes);

}  // namespace held_runs
