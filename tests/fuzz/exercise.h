// What a fuzz run does with a volume: mount it with one reader, open a set
// of paths that the seed volumes hold, read each file whole, in pieces and
// backwards. Aborts when a reader breaks its interface.
#pragma once

#include <cstdint>

namespace fuzzing {

enum class fuzzed_reader { fat, ntfs };

// `max_read` bounds each read (the blocklist builder reads 2,949,120 bytes).
void exercise(fuzzed_reader which, std::int32_t max_read);

}  // namespace fuzzing
