// The proof that an install will boot: every sector the boot code will read
// is read back through the raw volume and compared with the file's bytes as
// the file system shows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "configure_steps.h"
#include "file_sectors.h"

struct ReadBack {
    bool same = false;
    std::uint32_t sectors = 0;      // sectors compared
    std::uint32_t first_differing = 0;  // absolute LBA, when a sector differs
    std::string reason;             // why the sectors could not be read, or empty
};

// Compares the sectors `runs` lists (absolute, covering `bytes` in order,
// the last one possibly in part) with `bytes`, reading them through the
// volume that holds `path` (or `device` for a path naming no volume).
// `same` false with `reason` empty: a sector differs; with `reason`: the
// volume could not be read. The device layer's error lines go into `report`.
ReadBack read_back(const char* device, const std::string& path, const std::vector<SectorRun>& runs,
                   const FileBytes& bytes, Report& report);

// The file's bytes for the comparison, a piece at a time: `length` bytes
// from offset `at` into `into`, all of them (the file is at least that
// long), or false with `why` set.
using ByteSource = std::function<bool(std::uint64_t at, unsigned char* into, std::size_t length, std::string& why)>;

// The same for a file of `size` bytes that `source` reads, so that a large
// image is compared without being held whole. A source that fails ends it
// with `reason` naming the file's offset.
ReadBack read_back(const char* device, const std::string& path, const std::vector<SectorRun>& runs,
                   std::uint64_t size, const ByteSource& source, Report& report);
