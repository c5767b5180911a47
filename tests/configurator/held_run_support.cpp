/*
 * Runs the program at QUORVEX_ZENTRIX as a child process with its output in scratch files, and
 * reads files back from a volume's device. A test builds the environment with shim_environment,
 * starts a Background, calls wait_for_mark, makes its change while the run is held, deletes the
 * mark and collects the result with wait. The process id, status and waited flag are shared by
 * ended, wait and the destructor, so that the child is reaped once and its status kept.
 */
#include "held_run_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

extern char** environ;

namespace held_runs {

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path scratch(const char* what) {
    std::random_device rd;
    return fs::temp_directory_path() / ("quorvex-held-" + std::to_string(rd()) + std::to_string(rd()) + what);
}

}  // namespace

Background::Background(const std::vector<std::string>& args, const Environment& environment)
    : out_(scratch(".out")), err_(scratch(".err")) {
    std::vector<std::string> words{QUORVEX_ZENTRIX};
    words.insert(words.end(), args.begin(), args.end());
    // posix_spawn takes arrays of writable pointers ended by null. The strings must be complete
    // before their addresses are taken, since a growing vector moves them.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_words;
    for (char** e = environ; *e != nullptr; ++e) env_words.emplace_back(*e);
    for (const auto& [name, value] : environment) env_words.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& w : env_words) envp.push_back(w.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A failed start leaves -1, for which ended() returns true and wait() gives exit code -1
    // without waiting.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

Background::~Background() {
    // A run left over by a failed test is killed and reaped before its output files are removed.
    if (pid_ > 0 && !waited_) {
        ::kill(pid_, SIGKILL);
        wait();
    }
    std::error_code ec;
    fs::remove(out_, ec);
    fs::remove(err_, ec);
}

bool Background::ended() {
    if (waited_ || pid_ <= 0) return true;
    // WNOHANG returns 0 while the child runs. Once it returns the id the child is reaped and can't
    // be waited for again, hence the flag.
    if (::waitpid(pid_, &status_, WNOHANG) != pid_) return false;
    waited_ = true;
    return true;
}

ProcessResult Background::wait() {
    if (!waited_ && pid_ > 0) {
        ::waitpid(pid_, &status_, 0);
        waited_ = true;
    }
    ProcessResult result;
    result.exit_code = pid_ > 0 && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    result.out = slurp(out_);
    result.err = slurp(err_);
    return result;
}

Environment shim_environment(const std::string& disks, const std::string& calls, const std::string& mark) {
    Environment env{{"ZENTRIX_DISKS", disks}};
    // Without calls the shim is not loaded and the run goes at full speed.
    if (calls.empty()) return env;
    env.emplace_back("LD_PRELOAD", QUORVEX_FAULT_SHIM);
    env.emplace_back("QUORVEX_FAULT", calls);
    env.emplace_back("QUORVEX_FAULT_MARK", mark);
    // Long enough for any test's step under load; the test ends the wait.
    env.emplace_back("QUORVEX_FAULT_DELAY_MS", "60000");
    return env;
}

bool wait_for_mark(const std::string& mark, Background& run) {
    // 6000 waits of 10 ms make the 60 s; running out of them gives false as well.
    for (int k = 0; k < 6000; ++k) {
        if (fs::exists(mark)) return true;
        if (run.ended()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void replace(const fs::path& path, const Bytes& bytes) {
    fs::remove(path);
    write_bytes(path, bytes);
}

Bytes read_from_device(const Partition& p, const std::string& inner) {
    // sleuthkit's guess between FAT16 and FAT32 fails on a small FAT32.
    const std::string type = p.kind;
    // Writes cached data out and drops the device's buffers, so that sleuthkit reads what the
    // device holds.
    shell("sync; blockdev --flushbufs " + p.loop + " >/dev/null 2>&1");
    std::string inode = shell_output("ifind -f " + type + " -n '" + inner + "' " + p.loop + " 2>/dev/null");
    while (!inode.empty() && inode.back() == '\n') inode.pop_back();
    // An answer with a space or line break inside is a message or several results, not one inode.
    if (inode.empty() || inode.find_first_of(" \n") != std::string::npos) return {};
    const std::string out = shell_output("icat -f " + type + " " + p.loop + " " + inode);
    return Bytes(out.begin(), out.end());
}

std::string missing_sleuthkit() {
    for (const char* tool : {"ifind", "icat"})
        if (shell(std::string("command -v ") + tool + " >/dev/null 2>&1") != 0) return std::string("no ") + tool;
    return "";
}

std::uint32_t crc32(const Bytes& bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char b : bytes) {
        crc ^= b;
        // Works bit by bit from the lowest, without a table; empty input gives 0.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
    }
    return ~crc;
}

}  // namespace held_runs
