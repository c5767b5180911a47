// A disk behind the bench's INT 13h: its geometry, what its BIOS offers
// (drive parameters, extensions and their support bits) and its sectors,
// kept sparse so that large disks cost only what is written to them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace bios_bench {

using Bytes = std::vector<std::uint8_t>;

struct Geometry {
    std::uint32_t cylinders = 0;
    std::uint32_t heads = 0;
    std::uint32_t sectors = 0;  // per track
    std::uint64_t total() const { return std::uint64_t{cylinders} * heads * sectors; }
};

struct VirtualDisk {
    static constexpr std::uint32_t kSectorSize = 512;

    // CHS view: what AH=02h/03h accept and AH=08h reports (which can only
    // tell up to 1024 cylinders).
    Geometry geometry;
    // What AH=42h reaches and AH=48h reports; 0 means geometry.total().
    std::uint64_t total_sectors = 0;

    bool drive_parameters = true;          // AH=08h answers; false: carry, AH=01h
    bool extensions = false;               // AH=41h answers AA55h, AH=42h/48h work
    std::uint16_t extension_support = 1;   // CX of AH=41h: bit 0 packet access
    std::uint8_t extension_version = 0x21; // AH of AH=41h
    std::uint8_t floppy_type = 4;          // BL of AH=08h on a floppy (4: 1.44 MB)

    static VirtualDisk hard_disk(Geometry g, bool with_extensions = true);
    static VirtualDisk floppy(Geometry g = {80, 2, 18});

    std::uint64_t size_in_sectors() const { return total_sectors != 0 ? total_sectors : geometry.total(); }

    // Sectors never written read as zeros.
    Bytes read(std::uint64_t lba, std::uint32_t count) const;
    void write(std::uint64_t lba, const Bytes& bytes);  // whole sectors; a short last one is zero-filled

private:
    std::map<std::uint64_t, std::array<std::uint8_t, kSectorSize>> sectors_;
};

}  // namespace bios_bench
