/*
 * Starts a child program with its output and error streams redirected to two scratch files, waits
 * for it to end, then reads the files into the result and deletes them. With files instead of
 * pipes, nothing has to drain the child while it runs, so a large output cannot stall it. The
 * Windows branch builds one quoted command line and changes the parent's environment around the
 * launch, while the other branch forks and makes its changes in the child alone.
 */
#include "run_process.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace testing_support {

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path scratch_name(const char* what) {
    std::random_device rd;
    return fs::temp_directory_path() / ("quorvex-run-" + std::to_string(rd()) + std::to_string(rd()) + what);
}

#ifdef _WIN32
std::wstring wide(const std::string& utf8) {
    // The length -1 makes the count include the terminating zero, so the result is meant to be
    // used as a C string, not by its size(). A failed conversion yields just one zero, an empty
    // string.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, text.data(), n);
    return text;
}

// The command-line quoting that the C runtime's argument parser undoes.
std::string quoted(const std::string& arg) {
    // An empty argument still needs its quotes, or it would vanish from the command line.
    // Backslashes alone force no quoting: a\b passes unchanged.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only in front of a quote. There the run is doubled and one more
        // escapes the quote, so one backslash and a quote become three backslashes and a quote.
        if (c == '"') out.append(backslashes * 2 + 1, '\\');
        else out.append(backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // A trailing run ends up before the closing quote, so it is doubled too; otherwise its last
    // backslash would escape that quote.
    out.append(backslashes * 2, '\\');
    return out + "\"";
}
#endif

}  // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
    const fs::path out_path = scratch_name(".out");
    const fs::path err_path = scratch_name(".err");
    ProcessResult result;
#ifdef _WIN32
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out = CreateFileA(out_path.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileA(err_path.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    std::string command = quoted(program);
    for (const auto& arg : args) command += " " + quoted(arg);
    // The launch passes no environment block, so the child inherits the parent's variables as they
    // stand at that moment; these must be set before it.
    for (const auto& [name, value] : options.environment) SetEnvironmentVariableA(name.c_str(), value.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // The words are UTF-8: the child gets them whole as UTF-16, whatever the
    // code page.
    std::wstring wide_command = wide(command);
    const std::wstring wide_dir = wide(options.working_dir);
    // Wine now and then answers ERROR_INTERNAL_ERROR while its server is
    // busy with other tests' programs; the child never started, so asking
    // again is safe. Any other failure is reported at once.
    BOOL started = FALSE;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt > 0) Sleep(200);
        // CreateProcessW may write to its command-line buffer, hence the mutable string. Handle
        // inheritance must be on for the child to use the two file handles.
        started = CreateProcessW(nullptr, wide_command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 options.working_dir.empty() ? nullptr : wide_dir.c_str(), &startup, &process);
        if (!started && GetLastError() != ERROR_INTERNAL_ERROR) break;
    }
    if (started) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        result.exit_code = static_cast<int>(code);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    } else {
        result.err = "CreateProcess failed, error " + std::to_string(GetLastError());
    }
    for (const auto& [name, value] : options.environment) SetEnvironmentVariableA(name.c_str(), nullptr);
    CloseHandle(out);
    CloseHandle(err);
#else
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
        // The forked copy leaves through _exit, which skips the parent's exit handlers and stdio
        // buffers. Code 126 means the folder could not be entered, 127 below that execv failed.
        if (!options.working_dir.empty() && chdir(options.working_dir.c_str()) != 0) _exit(126);
        // The limit outlasts execv, so it binds the program itself.
        if (options.address_space_limit > 0) {
            const rlimit limit{static_cast<rlim_t>(options.address_space_limit), static_cast<rlim_t>(options.address_space_limit)};
            setrlimit(RLIMIT_AS, &limit);
        }
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal has no exit code, so it gets 128 plus the signal number: signal 9
    // gives 137.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
    result.out = slurp(out_path);
    // Appended, so that a launch failure message already in err is kept.
    result.err += slurp(err_path);
    std::error_code ec;
    fs::remove(out_path, ec);
    fs::remove(err_path, ec);
    return result;
}

std::string text_lines(const std::string& lf_text) {
#ifdef _WIN32
    std::string out;
    for (char c : lf_text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
#else
    return lf_text;
#endif
}

}  // namespace testing_support
