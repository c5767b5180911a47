// Runs the host's own tools (mkfs, mtools, sleuthkit, GRUB, ...) from tests.
#pragma once

#include <string>

namespace boot_tests {

struct ToolResult {
    int status = -1;     // exit status, -1 when it did not exit normally
    std::string output;  // standard output and standard error together
};

// Runs `command` with /bin/sh; system tool folders (sbin) are on the path.
ToolResult run_tool(const std::string& command);

// The text as one shell word.
std::string shell_quote(const std::string& text);

}  // namespace boot_tests
