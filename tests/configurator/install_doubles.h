// Doubles of the device layer and of the blocklist builder for the install's
// tests. Each file the test names lies on a pretend disk in the runs the test
// gives; a sector read from that disk returns the file's bytes as they are
// at that moment (so that writes show), unless the test has put other bytes
// in its place: the disk then does not hold what the file system shows.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "file_sectors.h"

namespace install_doubles {

struct PretendFile {
    std::string path;     // where the file really is
    FileSectors listed;   // what list_file_sectors answers for it
    std::string reason;   // the reason it leaves in the report when not listed
};

// Files by their name (the last component of the path the install asks for).
extern std::map<std::string, PretendFile> files;
// Sectors whose bytes the disk holds instead of the files' (512 each).
extern std::map<std::uint32_t, std::vector<unsigned char>> stale_sectors;
// Sectors that can't be read.
extern std::vector<std::uint32_t> unreadable_sectors;
// The BIOS disk of a path: disk 1 for paths containing this text, else 0.
extern std::string on_second_disk;
// Every path flush_file was asked for, in order.
extern std::vector<std::string> flushed;
// A file (by name) whose writes the pretend file system drops: flushing it
// puts `kept_bytes` back in it.
extern std::string dropping_writes_to;
extern std::vector<unsigned char> kept_bytes;
// Files (by name) whose file system keeps, from their Nth flush on (counted
// from 1), the bytes they held at that flush: every later write is dropped.
extern std::map<std::string, int> frozen_from_flush;
// Files (by name) whose Nth flush reports an error.
extern std::map<std::string, int> failing_flush;
// Called each time a volume is opened for reading (the read-backs), so that
// a test can act as another writer at that moment.
extern std::function<void()> on_volume_open;

void reset();

// A file listed in one run from `start`, exactly its size.
PretendFile listed_at(const std::string& path, std::uint32_t start);

}  // namespace install_doubles
