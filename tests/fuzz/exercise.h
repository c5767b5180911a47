// What a fuzz run does with a volume: mount it with one reader, open a set
// of paths that the seed volumes hold, read each file whole, in pieces and
// backwards. Aborts when a reader breaks its interface.
#pragma once

#include <cstdint>

namespace fuzzing {

enum class fuzzed_reader { fat, ntfs };

void exercise(fuzzed_reader which);

}  // namespace fuzzing
