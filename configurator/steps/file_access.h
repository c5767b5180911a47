// The configurator's own access to the three files it is given, by paths in
// UTF-8 (on Windows turned into UTF-16 for the W functions, so that any name
// the file system holds can be reached).
#pragma once

#include <cstdint>
#include <string>

#include "configure_steps.h"
#include "text_codec.h"

enum class FileKind { file, folder, missing, other, unreadable };

// What the file system says of a path, without opening it for anything but
// a look.
struct FileFacts {
    FileKind kind = FileKind::unreadable;
    int error_number = 0;      // errno-style cause when unreadable
    std::uint64_t size = 0;    // bytes, for a file
    std::uint64_t volume = 0;  // with `index`: the file's identity (st_dev/st_ino,
    std::uint64_t index = 0;   // volume serial/file index on Windows)
};

FileFacts facts_of(const std::string& path);

// Linux: the path the system knows an open descriptor by (its real path,
// every symlink resolved), asked of the system without a lookup on the file's
// volume; empty when it has none (a file deleted meanwhile). Windows: empty.
std::string path_of_descriptor(int descriptor);

// Two facts name the same file.
bool same_file(const FileFacts& a, const FileFacts& b);

// Reads the whole file through a handle opened for reading only. False
// with `error_number` set when it can't.
bool read_whole_file(const std::string& path, FileBytes& bytes, int& error_number);

// The same, for the file `held` names: the handle opened on `path` is first
// checked to be that file (its identity, not its name). False with
// `changed` set when the name now leads to another file, else with
// `error_number` set when it can't be read.
bool read_held_file(const std::string& path, const FileFacts& held, FileBytes& bytes, int& error_number,
                    bool& changed);
