// The main flow's path handling: absolute form and (on Windows) forward
// slashes for the paths the files are reached by, and (on Windows, whose file
// names ignore case) lower case for the form the echo lines print. Paths are
// UTF-8. On Linux a path is read as the system reads it: a backslash is a
// character of a name, and ".." goes up from where the system's own walk
// has arrived (through a symlink, that is the link's target's parent).
#pragma once

#include <string>

// The platform's path limit, terminating NUL included.
constexpr int MAX_PATH_BYTES = 260;

// The absolute form of `path`, or false when it cannot be made (for
// instance when it would not fit MAX_PATH_BYTES). Linux: its folder as the
// system resolves it (realpath), its last name as given; a folder that does
// not resolve leaves the path unfolded, so the system gives its own answer.
bool make_absolute(const char* path, std::string& absolute);

// Windows: every backslash becomes a forward slash. Linux: nothing, a
// backslash being an ordinary name character there.
void to_slashes(std::string& path);


// Lower-cases the ASCII letters of a path on Windows, for printing only: the
// readers match names exactly as the file system does. Linux file names are
// case-sensitive, so there the path is left as it is.
void fold_case(std::string& path);
