// Runs a program as a child process and collects what it printed on each
// stream and its exit code.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct ProcessResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

struct ProcessOptions {
    std::vector<std::pair<std::string, std::string>> environment;  // added to the test's own
    std::string working_dir;                                       // empty: the test's own
    long long address_space_limit = 0;                             // bytes; 0: none (Linux only)
};

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

// The line end the C runtime writes to a text-mode stream: "\r\n" on Windows.
std::string text_lines(const std::string& lf_text);

}  // namespace testing_support
