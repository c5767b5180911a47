/*
 * Serves sector reads from an index of records held in memory, so a reader under test sees a disk
 * while its caller holds only a byte buffer. load_volume fills the index, device_read_sectors
 * answers from it, and, once tracking is on, notes which sectors were touched.
 * last_read_was_file_data takes back what the latest read added, and records_of turns a set of
 * sectors into input again. All of this is shared global state for one volume at a time.
 */
#include "memory_volume.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "device.h"
#include "reader_access.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUORVEX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEX_ASAN 1
#endif
#endif
#ifdef QUORVEX_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace fuzzing {

namespace {

// Points into the buffer given to load_volume, which must outlive every read and every records_of
// call.
std::unordered_map<std::int64_t, const std::uint8_t*> sectors;
bool tracking = false;
std::set<std::int64_t> touched;
// The sectors that the last read added to `touched`.
std::vector<std::int64_t> last_added;

}  // namespace

void load_volume(const std::uint8_t* data, std::size_t size) {
    sectors.clear();
    touched.clear();
    for (std::size_t at = 0; at + record_bytes <= size; at += record_bytes) {
        // The top byte is widened before its shift, so bytes 00 00 00 80 give 2147483648 and not a
        // negative number.
        const std::int64_t sector = data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) |
                                    (static_cast<std::int64_t>(data[at + 3]) << 24);
        sectors[sector] = data + at + 4;
    }
}

void track_sectors() { tracking = true; }

void last_read_was_file_data() {
    for (const std::int64_t sector : last_added) touched.erase(sector);
    last_added.clear();
}

const std::set<std::int64_t>& sectors_read() { return touched; }

std::vector<std::uint8_t> records_of(const std::set<std::int64_t>& wanted) {
    std::vector<std::uint8_t> out;
    for (const std::int64_t sector : wanted) {
        const auto found = sectors.find(sector);
        if (found == sectors.end()) continue;
        bool zero = true;
        for (int i = 0; i < 512; ++i) zero = zero && found->second[i] == 0;
        // An absent sector reads as zeros too, so dropping this one changes nothing for a reader.
        if (zero) continue;
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(sector >> (8 * i)));
        out.insert(out.end(), found->second, found->second + 512);
    }
    return out;
}

unsigned char* prepare_scratch(const scratch_region* regions, std::size_t count) {
    static unsigned char* block = static_cast<unsigned char*>(std::malloc(GRUB_SCRATCH_SIZE));
#ifdef QUORVEX_ASAN
    // The block is reused between calls, so poisoning it whole first closes regions an earlier
    // call had opened. Each region must be opened before the memset below writes to it.
    ASAN_POISON_MEMORY_REGION(block, GRUB_SCRATCH_SIZE);
#endif
    for (std::size_t i = 0; i < count; ++i) {
#ifdef QUORVEX_ASAN
        ASAN_UNPOISON_MEMORY_REGION(block + regions[i].offset, regions[i].size);
#endif
        // Nothing in the block is cleared before a mount; a fixed pattern
        // keeps every run of an input the same.
        std::memset(block + regions[i].offset, 0xa5, static_cast<std::size_t>(regions[i].size));
    }
    return block;
}

}  // namespace fuzzing

// The device layer over the volume in memory.
bool device_read_sectors(int fd, void* buffer, std::uint32_t sector, std::int32_t byte_offset, std::int32_t byte_count,
                         Report&) {
    if (fd != fuzzing::volume_fd || byte_offset < 0 || byte_count < 0) return false;
    // Computed in 64 bits, as a 32-bit sector times 512 can pass 32 bits. The offset may exceed a
    // sector: sector 3 with offset 700 begins at byte 2236, in sector 4.
    const std::int64_t begin = static_cast<std::int64_t>(sector) * 512 + byte_offset;
    const std::int64_t end = begin + byte_count;
    if (end > fuzzing::volume_sectors * 512) return false;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    fuzzing::last_added.clear();
    for (std::int64_t at = begin; at < end;) {
        const std::int64_t s = at / 512;
        const std::int64_t in_sector = at % 512;
        // Stops at the sector's end: 20 bytes from byte 500 are copied as 12, then 8.
        const std::int64_t n = std::min<std::int64_t>(512 - in_sector, end - at);
        const auto found = fuzzing::sectors.find(s);
        if (found == fuzzing::sectors.end())
            std::memset(out, 0, static_cast<std::size_t>(n));
        else
            std::memcpy(out, found->second + in_sector, static_cast<std::size_t>(n));
        // Only sectors new to the set are recorded, so one noted by an earlier read stays when
        // file data is read from it later.
        if (fuzzing::tracking && fuzzing::touched.insert(s).second) fuzzing::last_added.push_back(s);
        out += n;
        at += n;
    }
    return true;
}
