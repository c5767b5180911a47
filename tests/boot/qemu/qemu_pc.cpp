/*
 * Runs QEMU as a child process and reaches it through two files in the work directory: a Unix
 * socket for monitor commands and a file that collects COM1. The constructor connects and reads up
 * to the first prompt, so that each later command's answer ends at its own prompt. Screen text
 * comes from a memory dump made through the monitor, serial text from the file, and the wait
 * functions poll a caller's condition while the machine runs.
 */
#include "qemu_pc.h"

#include <algorithm>
#include <signal.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace boot_tests {

namespace fs = std::filesystem;

namespace {
constexpr const char* kPrompt = "(qemu) ";
constexpr std::uint32_t kTextScreen = 0xb8000;
constexpr int kColumns = 80;
constexpr int kRows = 25;
}  // namespace

QemuPc::QemuPc(const fs::path& work, const std::vector<std::string>& drive_args) : work_(work) {
    const fs::path socket_path = work_ / "monitor.sock";
    std::vector<std::string> args = {"qemu-system-i386", "-nodefaults", "-machine", "pc", "-m", "64",
                                     "-vga", "std", "-display", "none", "-no-reboot",
                                     "-monitor", "unix:" + socket_path.string() + ",server=on,wait=off",
                                     "-serial", "file:" + (work_ / "com1.txt").string()};
    // These come last so that a caller can override a default: a second "-m" replaces the 64 MB
    // above.
    args.insert(args.end(), drive_args.begin(), drive_args.end());

    pid_ = fork();
    if (pid_ == 0) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int null = ::open("/dev/null", 0);
        if (null >= 0) dup2(null, STDIN_FILENO);
        execvp(argv[0], argv.data());
        // Reached only if execvp fails; _exit keeps the child from running the test process's exit
        // handlers.
        _exit(127);
    }
    if (pid_ < 0) {
        error_ = "fork failed";
        return;
    }

    // The socket appears once QEMU is up.
    for (int attempt = 0; attempt < 1000 && socket_ < 0; ++attempt) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child is already reaped, so its pid must not be signalled by the destructor.
            pid_ = -1;
            error_ = "qemu-system-i386 ended at start (exit " + std::to_string(WEXITSTATUS(status)) + ")";
            return;
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            socket_ = s;
            break;
        }
        if (s >= 0) ::close(s);
        // With 1000 attempts this allows QEMU about 10 seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (socket_ < 0) {
        error_ = "no monitor socket from qemu-system-i386";
        return;
    }
    monitor("");  // the greeting, up to the first prompt
}

QemuPc::~QemuPc() {
    if (socket_ >= 0) ::close(socket_);
    // Without this check a pid of -1 would make kill signal every process it may.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::string QemuPc::monitor(const std::string& command) {
    if (socket_ < 0) return "";
    if (!command.empty()) {
        const std::string line = command + "\n";
        // MSG_NOSIGNAL turns a closed connection into an error here, where SIGPIPE would end the
        // test process.
        if (::send(socket_, line.data(), line.size(), MSG_NOSIGNAL) < 0) return "";
    }
    std::string answer;
    char buffer[4096];
    // The prompt may arrive split over two reads, so the end of the whole answer is compared. The
    // length test comes first because the subtraction would wrap on a shorter answer.
    while (answer.size() < std::strlen(kPrompt) ||
           answer.compare(answer.size() - std::strlen(kPrompt), std::string::npos, kPrompt) != 0) {
        const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ::close(socket_);
            socket_ = -1;
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    return answer;
}

std::vector<std::string> QemuPc::screen() {
    const fs::path dump = work_ / "screen.bin";
    // An old dump must go, or a failed command would show the previous screen; without a file all
    // rows come out empty.
    fs::remove(dump);
    monitor("pmemsave " + std::to_string(kTextScreen) + " " + std::to_string(kColumns * kRows * 2) + " \"" +
            dump.string() + "\"");
    std::ifstream in(dump, std::ios::binary);
    const std::string cells((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> rows;
    for (int row = 0; row < kRows; ++row) {
        std::string text;
        for (int column = 0; column < kColumns; ++column) {
            // A cell is a character byte and an attribute byte: row 1, column 2 is at (80 + 2) * 2
            // = 164.
            const std::size_t at = static_cast<std::size_t>(row * kColumns + column) * 2;
            const char c = at < cells.size() ? cells[at] : ' ';
            text += (c >= 0x20 && c < 0x7f) ? c : ' ';
        }
        // On a blank row npos + 1 wraps to 0, which erases it all.
        text.erase(text.find_last_not_of(' ') + 1);
        rows.push_back(text);
    }
    return rows;
}

std::string QemuPc::serial() const {
    std::ifstream in(work_ / "com1.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool QemuPc::wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (running()) {
        if (done()) return true;
        // Checked after the condition, so a running machine gets at least one test even with a
        // zero limit.
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Short: a guest done waits for keys at full speed until it is ended.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool QemuPc::wait_for_screen(const std::function<bool(const std::vector<std::string>&)>& seen,
                             std::chrono::seconds limit) {
    return wait_for([&] { return seen(screen()); }, limit);
}

std::string QemuPc::screen_when(const std::function<bool(const std::string&)>& seen, std::chrono::seconds limit) {
    std::string text;
    wait_for([&] {
        text.clear();
        for (const auto& row : screen()) text += row + "\n";
        return seen(text);
    }, limit);
    // On a timeout this is the last screen read, so the caller must check the text itself.
    return text;
}

std::string QemuPc::screen_once(const std::string& line) {
    // The added newline lets the first row match too; only a whole row counts, without its
    // trailing spaces.
    return screen_when(
        [&](const std::string& text) { return ("\n" + text).find("\n" + line + "\n") != std::string::npos; });
}

}  // namespace boot_tests
