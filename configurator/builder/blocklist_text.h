// Reading a blocklist text: runs "S+L" separated by commas, in file order,
// optionally behind a device name in parentheses such as "(hd0,0)".
#pragma once

#include <cstdint>
#include <functional>

struct BlocklistRun {
    std::int32_t start;  // absolute LBA of the run's first sector
    std::int16_t count;  // sectors in the run
};

// Calls `take` for each run until the text ends, an item does not read as
// "%d+%hd", no comma follows, or `take` returns false.
void for_each_blocklist_run(const char* text, const std::function<bool(const BlocklistRun&)>& take);

// Stores a little-endian value into a byte buffer.
void put_le(unsigned char* at, std::uint32_t value, int width);
std::uint32_t get_le(const unsigned char* at, int width);
