// The boot record and the loader as the build assembled them, patched by the
// configurator's own steps for a loader that lies in given runs of a disk on
// the bench, and started the way the NT boot loader starts a boot-sector
// file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bios_bench.h"
#include "file_sectors.h"
#include "work_dir.h"

namespace boot_tests {

using bios_bench::Bytes;

struct SectorRun {
    std::uint32_t lba;
    std::uint32_t sectors;
};

// Linear addresses where a stage of the chain begins.
inline constexpr std::uint32_t kStartSector = 0x8000;
inline constexpr std::uint32_t kBodyEntry = 0x8209;  // 0810:0109

class BootChain {
public:
    explicit BootChain(std::uint32_t memory_size = bios_bench::Machine::kMemorySize);

    bios_bench::Bench bench;

    // The loader file as it goes on the disk. resize_loader() makes it that
    // many sectors long: cut, or padded with sectors whose bytes tell their
    // number (for lists longer than the real file).
    Bytes loader;
    void resize_loader(std::uint32_t sectors);

    // Patches the boot record (configure_stage1) and the loader's blocklist
    // (configure_stage2) and writes the loader's sectors to `drive` in those
    // runs, in file order.
    void place_loader(std::uint8_t drive, const std::vector<SectorRun>& runs);
    // The runs as the configurator's steps take them.
    static std::vector<::SectorRun> typed_runs(const std::vector<SectorRun>& runs);

    // The boot record's own bytes (parameter block fields included).
    Bytes stage1;
    void set_stage1_byte(std::uint32_t offset, std::uint8_t value) { stage1.at(offset) = value; }

    // Loads the boot record at 0000:7C00 and runs it from `entry` with
    // DL = drive, until `stop_at` (or an end of its own).
    bios_bench::RunResult boot(std::uint8_t dl, std::uint32_t stop_at,
                               bios_bench::SegOff entry = {0x0000, 0x7c00});

    // AH of each INT 13h call, in order.
    std::vector<std::uint8_t> disk_functions() const;

private:
    testing_support::WorkDir dir_;
};

}  // namespace boot_tests
