// A volume in memory for fuzzing the readers, and the scratch block they
// work in.
//
// Input format: any number of 516-byte records, each a 32-bit little-endian
// sector number followed by that sector's 512 bytes; a later record for the
// same sector wins, a trailing partial record is ignored. Sectors without a
// record read as zeros. The volume is 64 MB: reads beyond it fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "scratch_region.h"

namespace fuzzing {

constexpr std::int64_t volume_sectors = 131072;
constexpr std::size_t record_bytes = 516;

// The descriptor of the volume in memory.
constexpr int volume_fd = 1;

// Makes `data` the volume that device_read_sectors reads (descriptor volume_fd).
void load_volume(const std::uint8_t* data, std::size_t size);
// From now on, notes the sectors read, except those read as file data (with
// the hook armed): what a seed must hold.
void track_sectors();
// Called by the read hook: the read just made was of file data.
void last_read_was_file_data();
const std::set<std::int64_t>& sectors_read();
// The input that holds those sectors of the loaded volume (zero sectors left out).
std::vector<std::uint8_t> records_of(const std::set<std::int64_t>& sectors);

// A scratch block filled with a fixed pattern; in a build with
// AddressSanitizer every byte outside `regions` is unusable.
unsigned char* prepare_scratch(const scratch_region* regions, std::size_t count);

}  // namespace fuzzing
