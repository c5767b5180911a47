// Makes a fuzz seed from a volume image made by the real tools: runs the
// fuzz exercise over the image and keeps the sectors the reader read,
// except file data (read with the hook armed) and zero sectors.
//
//     seed_maker fat|ntfs IMAGE SEED
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "exercise.h"
#include "memory_volume.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: seed_maker fat|ntfs IMAGE SEED\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The image as records, sector by sector.
    std::vector<std::uint8_t> records;
    for (std::size_t sector = 0; sector * 512 < image.size() && sector < fuzzing::volume_sectors; ++sector) {
        for (int i = 0; i < 4; ++i) records.push_back(static_cast<std::uint8_t>(sector >> (8 * i)));
        std::vector<char> bytes(512, 0);
        std::memcpy(bytes.data(), image.data() + sector * 512, std::min<std::size_t>(512, image.size() - sector * 512));
        records.insert(records.end(), bytes.begin(), bytes.end());
    }
    fuzzing::load_volume(records.data(), records.size());
    fuzzing::track_sectors();
    const bool fat = std::strcmp(argv[1], "fat") == 0;
    fuzzing::exercise(fat ? fuzzing::fuzzed_reader::fat : fuzzing::fuzzed_reader::ntfs);
    const std::vector<std::uint8_t> seed = fuzzing::records_of(fuzzing::sectors_read());
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    std::fprintf(stderr, "%s: %zu sectors, %zu bytes\n", argv[3], seed.size() / fuzzing::record_bytes, seed.size());
    return out.good() ? 0 : 1;
}
