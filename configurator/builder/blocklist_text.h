// The blocklist text that the configurator prints: runs "S+L" (absolute
// first sector, sectors) separated by commas, in file order, both numbers
// unsigned so that sectors past 2^31 (a disk over 1 TiB) read right.
#pragma once

#include <string>
#include <vector>

#include "file_sectors.h"

// "S+L,S+L,..." for the runs; empty for none.
std::string blocklist_text_of(const std::vector<SectorRun>& runs);
