// The main flow's path handling: absolute form and forward slashes for the
// paths the files are reached by, and (on Windows, whose file names ignore
// case) lower case for the form the echo lines print. Paths are UTF-8.
#pragma once

#include <string>

// The platform's path limit, terminating NUL included.
constexpr int MAX_PATH_BYTES = 260;

// The absolute form of `path`, or false when it cannot be made (for
// instance when it would not fit MAX_PATH_BYTES).
bool make_absolute(const char* path, std::string& absolute);

// Every backslash becomes a forward slash.
void to_slashes(std::string& path);

// Lower-cases the ASCII letters of a path on Windows, for printing only: the
// readers match names exactly as the file system does. Linux file names are
// case-sensitive, so there the path is left as it is.
void fold_case(std::string& path);
