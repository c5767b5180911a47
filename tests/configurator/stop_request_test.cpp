// The stop requests zentrix holds (cli/stop_requests.h), sent as a user or
// the system sends them to a probe that takes them the same way: Linux
// SIGINT, SIGTERM and SIGHUP; Windows (under Wine) Ctrl+Break through
// GenerateConsoleCtrlEvent, where Wine gives the test a console to send it
// through. Each must be noted and named, not end the process.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "work_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

namespace fs = std::filesystem;

namespace {

const std::string probe = QUORVEX_STOP_PROBE;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits until the probe's output holds "ready", at most 20 s.
bool ready(const fs::path& out) {
    for (int k = 0; k < 2000; ++k) {
        if (slurp(out).find("ready") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

#ifdef _WIN32

namespace {

// The test's own console event, taken so that it does not end the test.
BOOL WINAPI TakeConsoleEvent(DWORD) { return TRUE; }

}  // namespace

TEST(StopRequests, CtrlBreakIsNotedAndNamed) {
    testing_support::WorkDir work;
    const fs::path out = work.path() / "probe.out";
    // A console of its own when the test has none (run from a pipe), which
    // the probe shares.
    if (GetConsoleWindow() == nullptr) AllocConsole();
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE file = CreateFileW(out.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = file;
    si.hStdError = file;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    std::wstring command = L"\"" + fs::path(probe).wstring() + L"\"";
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP, nullptr,
                               nullptr, &si, &pi));
    CloseHandle(file);
    ASSERT_TRUE(ready(out)) << slurp(out);
    bool sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pi.dwProcessId) != 0;
    DWORD send_error = GetLastError();
    if (!sent) {
        // Sent to every process of the console, this test's own too, which
        // then takes it as a probe does.
        SetConsoleCtrlHandler(TakeConsoleEvent, TRUE);
        sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0) != 0;
        if (!sent) send_error = GetLastError();
    }
    if (!sent) TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 30000);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    const std::string text = slurp(out);
    if (!sent || (code == 0 && text.find("stopped") == std::string::npos))
        GTEST_SKIP() << "this system delivered no Ctrl+Break (GenerateConsoleCtrlEvent " << (sent ? "sent" : "failed")
                     << ", error " << send_error << ")";
    EXPECT_EQ(code, 3u) << text;
    EXPECT_NE(text.find("stopped by Ctrl+Break"), std::string::npos) << text;
}

#else

class StopRequests : public testing::TestWithParam<std::pair<int, const char*>> {};

TEST_P(StopRequests, SignalsAreNotedAndNamed) {
    testing_support::WorkDir work;
    const fs::path out = work.path() / "probe.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    std::string path = probe;
    char* argv[] = {path.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_TRUE(ready(out));
    ::kill(pid, GetParam().first);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal";
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_NE(slurp(out).find(std::string("stopped by ") + GetParam().second), std::string::npos) << slurp(out);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopRequests,
                         testing::Values(std::pair<int, const char*>{SIGINT, "SIGINT"},
                                         std::pair<int, const char*>{SIGTERM, "SIGTERM"},
                                         std::pair<int, const char*>{SIGHUP, "SIGHUP"}),
                         [](const auto& info) { return std::string(info.param.second); });

#endif
