// The loader on the bench, started the whole way by the real boot record
// and start sector from hard disk 80h, with a floppy image whose every sector
// tells its number, entered in the loader by the configurator's own steps;
// and INT 13h calls to the resident handler once the image boots.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boot_chain.h"
#include "layout.h"
#include "work_dir.h"

namespace boot_tests {

class LoaderBench {
public:
    static constexpr std::uint32_t kLoaderLba = 100;
    static constexpr std::uint32_t kImageBoot = 0x7c00;

    explicit LoaderBench(bios_bench::VirtualDisk disk = bios_bench::VirtualDisk::hard_disk({1024, 255, 63}),
                         std::uint32_t memory_size = bios_bench::Machine::kMemorySize);

    BootChain chain;
    bios_bench::Bench& bench() { return chain.bench; }
    bios_bench::Machine& machine() { return chain.bench.machine; }
    bios_bench::PcBios& bios() { return chain.bench.bios; }
    bios_bench::VirtualDisk& disk() { return *chain.bench.bios.disk(0x80); }

    // An image of `sectors` sectors (2880 or 5760) written to the disk in
    // `runs` (image order; runs may list more sectors than the image has)
    // and entered into the loader by configure_disk_image,
    // patch_disk_geometry and store_image_check, as an install does.
    void place_image(std::uint32_t sectors, const std::vector<SectorRun>& runs);
    // A hard-disk image of `sectors` sectors (whose every sector tells its
    // number, as the floppy's do) written to the disk in `runs` and entered
    // into the loader as the configurator enters one: the kind and its
    // geometry, the size, the run list as given (runs may list more sectors
    // than the image has; no runs: an empty list), and its image check.
    void place_hard_disk_image(std::uint32_t sectors, const std::vector<SectorRun>& runs);
    // Only the loader's part of that: kind, geometry, size and run list.
    void enter_hard_disk_image(std::uint32_t sectors, const std::vector<SectorRun>& runs);
    // The image check as the configurator stores it for the image that
    // place_image(sectors, ...) writes; or a flag and CRC as given.
    void store_image_check(std::uint32_t sectors);
    void set_image_check(std::uint8_t flag, std::uint32_t crc);
    // A table as given, ended by a zero slot, for tables no install writes.
    void set_table(const std::vector<std::uint32_t>& entries);

    // Runs the boot record, the start sector and the body until the body
    // jumps to the image's boot sector at 0000:7C00, or stops on its own.
    bios_bench::RunResult boot();
    // The disk transfers the body made (those of the start sector left out).
    std::vector<bios_bench::Transfer> body_transfers() const;

    // INT 13h as a program of the booted image calls it.
    bios_bench::Registers int13(bios_bench::Registers in) { return bios_bench::call_interrupt(bench(), 0x13, in); }
    // INT 15h, the same way.
    bios_bench::Registers int15(bios_bench::Registers in) { return bios_bench::call_interrupt(bench(), 0x15, in); }

    // What image sector i holds; the image of `sectors` sectors.
    static Bytes image_sector(std::uint32_t i);
    static Bytes image(std::uint32_t sectors);
    // Where the loader put the image store (the shipped base until the
    // body has placed it), and the store from image sector `first`.
    std::uint32_t image_base() const;
    Bytes store(std::uint32_t first, std::uint32_t count) const;

    // The bench and the boot files as they are now, to go back to.
    struct Snapshot {
        bios_bench::Bench::Snapshot bench;
        Bytes stage1, loader;
        std::size_t start_sector_transfers;
    };
    Snapshot snapshot() const;
    void restore(const Snapshot& snapshot);

private:
    testing_support::WorkDir dir_;
    std::size_t start_sector_transfers_ = 0;
};

// A loader booted once in a test program for each key and handed to every
// case that asks for the key again put back to the state its boot left
// (memory, CPU, BIOS, disks, boot files): a case sees what a machine booted
// for it alone would show, and what it changes is gone for the next one.
// `prepare` sets the bench up before the boot (floppies, the image, memory
// answers); every case that names a key must prepare the same way. An empty
// key boots a bench of its own. A boot that failed the running test is not
// kept. One booted loader per case at a time: a second one of the same key
// would be the same bench.
struct BootedLoader {
    LoaderBench bench;
    bios_bench::RunResult run;
    std::optional<LoaderBench::Snapshot> after_boot;
};
std::shared_ptr<BootedLoader> booted_loader(const std::string& key, const std::function<void(LoaderBench&)>& prepare);

// INT 13h registers for CHS functions.
bios_bench::Registers chs_call(std::uint8_t ah, std::uint8_t al, std::uint16_t cylinder, std::uint8_t head,
                               std::uint8_t sector, std::uint8_t drive = 0x00, std::uint16_t es = 0x2000,
                               std::uint16_t bx = 0);

}  // namespace boot_tests
