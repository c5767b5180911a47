// A file read or replaced as a whole: the replacement is written beside
// the file, flushed, and put in its place in one step, so that the file is
// always either the old one or the new one complete, with its attributes
// as they were.
#pragma once

#include <string>

struct FileWrite {
    bool ok = false;
    std::wstring reason;  // the system's text when not ok
};

// ReadWholeFile: path -> true with all its bytes in *bytes. Failure value:
// false with the system's error code set.
bool ReadWholeFile(const std::wstring& path, std::string* bytes);

// ReplaceWholeFile: path of an existing file, its new bytes -> ok, the file
// holding exactly those bytes with the attributes it had. Failure value: ok
// false with the reason; the file as it was (bytes and attributes).
FileWrite ReplaceWholeFile(const std::wstring& path, const std::string& bytes);
