/*
 * Builds disks for the bench and moves bytes between callers and a map keyed by sector number;
 * read() fills the gaps with zeros and write() replaces whole sectors.
 */
#include "virtual_disk.h"

#include <algorithm>

namespace bios_bench {

VirtualDisk VirtualDisk::hard_disk(Geometry g, bool with_extensions) {
    VirtualDisk disk;
    disk.geometry = g;
    disk.extensions = with_extensions;
    return disk;
}

VirtualDisk VirtualDisk::floppy(Geometry g) {
    VirtualDisk disk;
    disk.geometry = g;
    // 18 sectors per track give type 4, 36 give type 5.
    disk.floppy_type = g.sectors >= 36 ? 5 : 4;
    return disk;
}

Bytes VirtualDisk::read(std::uint64_t lba, std::uint32_t count) const {
    Bytes out(std::size_t{count} * kSectorSize, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        auto found = sectors_.find(lba + i);
        if (found != sectors_.end()) std::copy(found->second.begin(), found->second.end(), out.begin() + i * kSectorSize);
    }
    return out;
}

void VirtualDisk::write(std::uint64_t lba, const Bytes& bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += kSectorSize, ++lba) {
        // Creates the entry on first use; clearing it next keeps old bytes out of a short last
        // sector.
        auto& sector = sectors_[lba];
        sector.fill(0);
        const std::size_t n = std::min<std::size_t>(kSectorSize, bytes.size() - at);
        std::copy(bytes.begin() + at, bytes.begin() + at + n, sector.begin());
    }
}

}  // namespace bios_bench
