// A file's sectors as the install uses them: typed runs of absolute disk
// sectors in file order, with what the file system says of the file, and a
// reason in plain words whenever the list can't be had.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SectorRun {
    std::uint32_t start;  // absolute LBA: counted from the disk's sector 0
    std::uint32_t count;  // sectors in the run, at least 1
};

enum class ListStatus {
    listed,         // runs hold the sectors the reader read
    not_this_kind,  // the volume is not of the reader's file system
    failed,         // the file can't be listed; `reason` says why
};

struct FileSectors {
    ListStatus status = ListStatus::failed;
    std::vector<SectorRun> runs;  // in file order
    std::uint64_t size = 0;       // the file's size as its directory entry records it
    std::string reason;           // one line, no line break, when not listed
};

// Lists the sectors of the file at `path` (absolute, '/'-separated, UTF-8)
// on the volume that holds it, or on `device` when the path names no volume.
// Tries NTFS, then FAT; names are matched as the file system matches them
// (see readers/name_match.h). Listed means: runs of exactly the file's size
// rounded up to whole sectors, every sector below 2^32. The status says
// which; never prints.
FileSectors list_file_sectors(const char* device, const char* path);

// Sectors in all the runs together.
std::uint64_t sector_total(const std::vector<SectorRun>& runs);
