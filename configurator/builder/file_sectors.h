// A file's sectors as the install uses them: typed runs of absolute disk
// sectors in file order, with what the file system says of the file; a
// reason in plain words, in the report the listing is handed, whenever the
// list can't be had.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report.h"

struct SectorRun {
    std::uint32_t start;  // absolute LBA: counted from the disk's sector 0
    std::uint32_t count;  // sectors in the run, at least 1
};

// How a listing ended: the one answer of the libraries with more than two
// ends, since the install words a volume of no known file system apart.
enum class ListStatus {
    listed,         // runs hold the sectors the reader read
    not_this_kind,  // the volume is not of the reader's file system
    failed,         // the file can't be listed; the report's reason says why
};

struct FileSectors {
    ListStatus status = ListStatus::failed;
    std::vector<SectorRun> runs;  // in file order
    std::uint64_t size = 0;       // the file's size as its directory entry records it
};

// list_file_sectors: device, path, report -> the sectors of the file at
// `path` (absolute, '/'-separated, UTF-8) on the volume that holds it, or on
// `device` when the path names no volume. Tries NTFS, then FAT; names are
// matched as the file system matches them (see readers/name_match.h).
// Listed means: runs of exactly the file's size rounded up to whole
// sectors, every sector below 2^32, and the report's reason cleared; not
// listed (the status says which), the reason in the report, one line
// without a line break. The device layer's error lines go into the report;
// never prints.
FileSectors list_file_sectors(const char* device, const char* path, Report& report);

// sector_total: runs -> the sectors in all of them together. Never fails.
std::uint64_t sector_total(const std::vector<SectorRun>& runs);
