// The check of an install that is already on the disk, without writing:
// the sectors of the loader and of the image are listed again and compared
// with what the install patched into the boot record and the loader (the
// loader's first sector, the loader's own list, the image table or a hard
// disk's run list, the geometry, the image check), and the listed sectors
// are read back from the raw volume. A file
// that the disk's optimiser (or a copy and rename) moved is named, so that
// the install can be repaired by running it again on the same files.
// Nothing is ever opened for writing. It never prints: every line goes
// into the report.
#pragma once

#include <string>
#include <vector>

#include "install.h"
#include "report.h"

enum class FileState {
    intact,      // what the install patched still names where the file lies
    moved,       // the file lies elsewhere than the boot files say
    changed,     // the file lies where it did, but its bytes are not those installed
    missing,     // no such file
    unusable,    // it can't be read, is not ours, or its sectors can't be listed
};

struct CheckedFile {
    std::string role;    // "boot record", "loader", "floppy image" or "hard-disk image"
    std::string shown;   // the path as the echo lines print it
    FileState state = FileState::unusable;
    std::string line;    // the line printed for it, without its line break
};

struct CheckResult {
    bool intact = false;             // every file checked is intact
    std::vector<CheckedFile> files;  // in the order boot record, loader, image
};

// Checks the install that `request` names (its -d, -1, -2 and -i; the image
// is left out without -i). Lines go to `report`: the same five echo lines
// as an install, one line per file, then a closing line.
CheckResult run_check(const InstallRequest& request, Report& report);
