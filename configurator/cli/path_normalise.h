// The main flow's path handling: absolute form, forward slashes, and (on
// Windows, whose file names ignore case) lower case.
#pragma once

#include <string>

// The platform's path limit, terminating NUL included.
constexpr int MAX_PATH_BYTES = 260;

// The absolute form of `path`, or false when it cannot be made (for
// instance when it would not fit MAX_PATH_BYTES).
bool make_absolute(const char* path, std::string& absolute);

// Every backslash becomes a forward slash.
void to_slashes(std::string& path);

// Lower-cases the path on Windows. Linux file names are case-sensitive, so
// there the path is left as it is; the blocklist builder lower-cases only
// the part inside the volume it hands to the FAT and NTFS readers.
void fold_case(std::string& path);
