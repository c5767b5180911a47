// A PC in QEMU (qemu-system-i386 with its SeaBIOS), without a window, driven
// through its monitor on a unix socket: the text screen, the registers and
// what went out of COM1 can be read while it runs. The process ends with the
// object.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace boot_tests {

class QemuPc {
public:
    // Starts QEMU with `drive_args` (its -drive and -boot options); files it
    // makes go into `work`.
    QemuPc(const std::filesystem::path& work, const std::vector<std::string>& drive_args);
    ~QemuPc();
    QemuPc(const QemuPc&) = delete;
    QemuPc& operator=(const QemuPc&) = delete;

    bool running() const { return socket_ >= 0; }
    const std::string& error() const { return error_; }

    // A monitor command and its answer ("" once QEMU is gone).
    std::string monitor(const std::string& command);

    // The 80x25 text screen (video memory at B8000h), one string a row,
    // trailing blanks cut.
    std::vector<std::string> screen();

    // Everything written to COM1 so far.
    std::string serial() const;

    // Tests `done` every half second until it holds or `limit` passes.
    bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit);
    // The same with the screen.
    bool wait_for_screen(const std::function<bool(const std::vector<std::string>&)>& seen,
                         std::chrono::seconds limit);
    // The screen, rows joined by line feeds (each ended by one), once `seen`
    // holds for it or `limit` passes.
    std::string screen_when(const std::function<bool(const std::string&)>& seen,
                            std::chrono::seconds limit = std::chrono::seconds(60));
    // The screen once a row reads `line` (or after a minute), rows joined by
    // line feeds.
    std::string screen_once(const std::string& line);

private:
    std::filesystem::path work_;
    pid_t pid_ = -1;
    int socket_ = -1;
    std::string error_;
};

}  // namespace boot_tests
