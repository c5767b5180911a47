/*
 * Runs Bochs as a child process and talks to it only through files in the work directory. The
 * constructor writes the configuration and a debugger command file, then forks script, which gives
 * Bochs a terminal; the guest's COM1 output and Bochs's messages are read back from files on each
 * call. The pid kept is script's, not Bochs's, and becomes -1 once wait_for has reaped it, which
 * the destructor relies on.
 */
#include "bochs_pc.h"

#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "host_tools.h"

namespace boot_tests {

namespace fs = std::filesystem;

namespace {
constexpr const char* kBios = "/usr/share/bochs/BIOS-bochs-latest";
constexpr const char* kVgaBios = "/usr/share/vgabios/vgabios.bin";

// A file that does not exist yet reads as an empty string, so polling may begin before Bochs has
// created its output.
std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace

std::string BochsPc::missing_prerequisite() {
    for (const char* tool : {"bochs", "script"})
        if (run_tool(std::string("command -v ") + tool).status != 0) return std::string("no ") + tool;
    for (const char* file : {kBios, kVgaBios})
        if (!fs::exists(file)) return std::string("no ") + file;
    return "";
}

BochsPc::BochsPc(const fs::path& work, const fs::path& disk, const fs::path& cd, const fs::path& floppy)
    : work_(work) {
    std::ofstream rc(work_ / "bochsrc");
    rc << "megs: 64\n"
          "romimage: file=" << kBios << "\n"
          "vgaromimage: file=" << kVgaBios << "\n"
          "display_library: term\n"
          "ata0: enabled=1, ioaddr1=0x1f0, ioaddr2=0x3f0, irq=14\n";
    if (!disk.empty()) {
        const fs::path copy = work_ / "bochs-disk.img";
        // Overwriting gives each start a fresh disk even in a reused directory. A failed copy
        // throws before the fork, so no child is left behind.
        fs::copy_file(disk, copy, fs::copy_options::overwrite_existing);
        rc << "ata0-master: type=disk, path=" << copy.string() << ", mode=flat\n";
    }
    rc << "ata1: enabled=1, ioaddr1=0x170, ioaddr2=0x370, irq=15\n";
    if (!cd.empty()) rc << "ata1-master: type=cdrom, path=" << cd.string() << ", status=inserted\n";
    if (!floppy.empty()) {
        const fs::path copy = work_ / "bochs-floppy.img";
        fs::copy_file(floppy, copy, fs::copy_options::overwrite_existing);
        rc << "floppya: 1_44=" << copy.string() << ", status=inserted\n"
              "boot: floppy\n";
    } else {
        rc << "boot: cdrom\n";
    }
    rc << "com1: enabled=1, mode=file, dev=" << (work_ / "com1.txt").string() << "\n"
          "log: " << (work_ / "bochs.log").string() << "\n"
          "panic: action=fatal\n"
          "error: action=report\n"
          "info: action=ignore\n"
          "clock: sync=none, time0=local\n"
          "sound: driver=dummy\n"
          "speaker: enabled=0\n";
    // Flushed and closed before the fork, as Bochs reads it from the child.
    rc.close();
    std::ofstream(work_ / "debugger.txt") << "c\nquit\n";
    // exec keeps the shell's process number, so the one written by echo $$ is Bochs's own.
    const std::string command = "cd " + shell_quote(work_.string()) +
                                " && echo $$ > bochs.pid && exec bochs -q -unlock -rc debugger.txt -f bochsrc > bochs.out 2>&1";

    pid_ = fork();
    if (pid_ == 0) {
        setsid();  // its own group, ended as a whole
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        setenv("TERM", "xterm", 1);
        execlp("script", "script", "-qec", command.c_str(), "/dev/null", static_cast<char*>(nullptr));
        // Reached only if script could not be started; running() still holds until wait_for reaps
        // the child.
        _exit(127);
    }
}

BochsPc::~BochsPc() {
    if (pid_ <= 0) return;
    // Bochs runs in the session script makes for the terminal, out of
    // script's process group: it is ended by its own number, and script
    // ends with it.
    const std::string bochs = file_text(work_ / "bochs.pid");
    // A missing or empty file gives 0, and kill with 0 would signal the test's own process group.
    if (const int id = std::atoi(bochs.c_str()); id > 0) ::kill(id, SIGKILL);
    // Up to 40 waits of 50 ms, about 2 seconds, for script to end by itself.
    for (int i = 0; i < 40; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

std::string BochsPc::serial() const { return file_text(work_ / "com1.txt"); }

std::string BochsPc::log() const { return file_text(work_ / "bochs.out") + file_text(work_ / "bochs.log"); }

bool BochsPc::wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) {
            // The number may be reused once reaped, so the destructor must not signal it.
            pid_ = -1;
            // Output written just before the end still counts.
            return done();
        }
        // Short: a guest done waits for keys at full speed until it is ended.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

}  // namespace boot_tests
