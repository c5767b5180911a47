// One chunk of LZNT1, the compression of NTFS compressed streams.
#include <cstring>

#include "fs_readers.h"
#include "ntfs_volume.h"
#include "reader_bytes.h"

namespace {

// Decodes one LZNT1 chunk from its two-byte header on, either copying a stored chunk or expanding
// literals and back references into at most 4,096 bytes. It returns the bytes produced, or -1 with
// the session's error set. The caller must have the whole chunk in memory, since only the header's
// length bounds the reads.
constexpr std::int32_t chunk_output = 4096;

std::int32_t corrupt(reader_session& s) {
    s.fs_error = FS_ERR_CORRUPT;
    return -1;
}

}  // namespace

std::int32_t lznt1_chunk(reader_session& s, unsigned char* destination, const unsigned char* source) {
    const std::uint32_t header = le16(source);
    const std::int32_t data_length = static_cast<std::int32_t>(header & 0xfff) + 1;
    const unsigned char* in = source + 2;
    const unsigned char* const end = in + data_length;
    if (!(header & 0x8000)) {
        // Stored: a stored chunk holds exactly the 4,096 bytes it yields.
        if (data_length != chunk_output) return corrupt(s);
        std::memcpy(destination, in, chunk_output);
        return chunk_output;
    }
    if ((header & 0xfff) == 0) return 0;

    std::int32_t out = 0;
    while (in < end) {
        const unsigned flags = *in++;
        for (int bit = 0; bit < 8 && in < end; ++bit) {
            if (!(flags & (1u << bit))) {
                if (out >= chunk_output) return corrupt(s);
                destination[out++] = *in++;
                continue;
            }
            if (end - in < 2 || out == 0) return corrupt(s);
            const std::uint32_t token = le16(in);
            in += 2;
            int shift = 12;
            std::uint32_t mask = 0xfff;
            // The split between distance and length bits moves with the output so far. At out = 16
            // the shift stays 12 (distances to 16); at out = 17 it becomes 11, giving distances to
            // 32 and lengths to 2,050.
            for (std::int32_t p = out - 1; p > 15; p >>= 1) {
                mask >>= 1;
                --shift;
            }
            const std::int32_t length = static_cast<std::int32_t>(token & mask) + 3;
            const std::int32_t distance = static_cast<std::int32_t>(token >> shift) + 1;
            // A copy reaches back only into this chunk's output.
            if (distance > out || out + length > chunk_output) return corrupt(s);
            // Goes byte by byte because source and destination may overlap: distance 1 repeats the
            // last byte, which a block copy would not.
            for (std::int32_t i = 0; i < length; ++i, ++out) destination[out] = destination[out - distance];
        }
    }
    return out;
}
