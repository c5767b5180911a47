// Files that a step must not be able to open for update, even in a test run
// with privileges (CI runs as root, and so does Wine there).
#pragma once

#include <string>

#include "capture.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace testing_support {

// Marks the file read-only. On Windows it also holds the file open with
// sharing that denies writers, which Wine enforces whoever runs it.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& path) {
#ifdef _WIN32
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
        handle_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
#else
        chmod(path.c_str(), 0444);
#endif
    }
    ~ReadOnlyFile() {
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
#endif
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Runs the step where the file's permissions hold: as root, in a child
    // process that has given up its privileges. Only the result and whether
    // standard error began with "open failed: " come back from there.
    template <class Step>
    Captured run(Step step) const {
#ifdef _WIN32
        return capture(step);
#else
        if (geteuid() != 0) return capture(step);
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t child = fork();
        if (child == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
            Captured result = capture(step);
            const bool open_failed = result.err.rfind("open failed: ", 0) == 0;
            _exit(result.result == -1 ? (open_failed ? 0 : 1) : 2);
        }
        int status = 0;
        waitpid(child, &status, 0);
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 4;
        if (code == 0) return {-1, "", "open failed: (reported in an unprivileged child)"};
        return {code == 1 ? -1 : 0, "", "unprivileged child exit " + std::to_string(code)};
#endif
    }

private:
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#endif
};

}  // namespace testing_support
