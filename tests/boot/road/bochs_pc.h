// A PC in Bochs, with Bochs's own BIOS and the LGPL VGA BIOS: a second BIOS
// beside QEMU's SeaBIOS. Debian's Bochs has no window-less display and
// starts in its debugger, so it runs with the text-terminal display on a
// pseudo-terminal (script) and a debugger command file that continues at
// once. COM1 goes to a file. The process ends with the object.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace boot_tests {

class BochsPc {
public:
    // Why Bochs cannot run here, or empty when it can.
    static std::string missing_prerequisite();

    // Starts a PC with `disk` as the first hard disk (kept unchanged: Bochs
    // writes to a copy) and `cd` as the CD it boots from; files in `work`.
    // With a `floppy` (kept unchanged too) it boots that from drive A:
    // instead; an empty `disk` or `cd` leaves that drive out.
    BochsPc(const std::filesystem::path& work, const std::filesystem::path& disk, const std::filesystem::path& cd,
            const std::filesystem::path& floppy = {});
    ~BochsPc();
    BochsPc(const BochsPc&) = delete;
    BochsPc& operator=(const BochsPc&) = delete;

    bool running() const { return pid_ > 0; }

    // Everything written to COM1 so far.
    std::string serial() const;
    // Bochs's own messages, for failure reports.
    std::string log() const;

    // Tests `done` every half second until it holds, Bochs ends or `limit`
    // passes.
    bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit);

private:
    std::filesystem::path work_;
    pid_t pid_ = -1;
};

}  // namespace boot_tests
