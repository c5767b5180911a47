// The readers keep every buffer and record at a fixed place in the session's
// scratch block (grub_scratch_mem) and allocate nothing. Each place is a
// region; regions are laid out with a gap between them so that a build with
// address checking can mark the gaps unusable and catch a reader that strays.
#pragma once

#include <cstdint>

#include "reader_access.h"

struct scratch_region {
    std::int32_t offset;
    std::int32_t size;
};

constexpr std::int32_t scratch_gap = 64;

// The region of `size` bytes that follows `previous`, 64-byte aligned.
constexpr scratch_region scratch_after(scratch_region previous, std::int32_t size) {
    return {(previous.offset + previous.size + scratch_gap + 63) / 64 * 64, size};
}

inline unsigned char* scratch_bytes(reader_session& s, scratch_region region) {
    return s.grub_scratch_mem + region.offset;
}

template <class T>
T& scratch_object(reader_session& s, scratch_region region) {
    return *reinterpret_cast<T*>(s.grub_scratch_mem + region.offset);
}
