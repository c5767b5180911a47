/*
 * Runs shell commands through a pipe for the tests and quotes text for use in them.
 */
#include "host_tools.h"

#include <sys/wait.h>

#include <cstdio>

namespace boot_tests {

ToolResult run_tool(const std::string& command) {
    // The sbin folders go last, so the caller's own path is searched first.
    const std::string line = "PATH=\"$PATH:/usr/sbin:/sbin\"; export PATH; " + command + " 2>&1";
    ToolResult result;
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // A quote cannot stand inside single quotes, so it closes them, adds an escaped one and
        // reopens: it's becomes 'it'\''s'.
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

}  // namespace boot_tests
