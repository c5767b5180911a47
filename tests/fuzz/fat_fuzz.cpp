// Fuzz target: the FAT reader over a volume in memory (memory_volume.h).
#include <cstddef>
#include <cstdint>

#include "exercise.h"
#include "memory_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::load_volume(data, size);
    fuzzing::exercise(fuzzing::fuzzed_reader::fat);
    return 0;
}
