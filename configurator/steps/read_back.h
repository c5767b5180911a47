// The proof that an install will boot: every sector the boot code will read
// is read back through the raw volume and compared with the file's bytes as
// the file system shows them.
#pragma once

#include <cstdint>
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
