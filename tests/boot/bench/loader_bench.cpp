/*
 * Prepares a loader and a virtual hard disk, boots them in two stages and keeps booted benches for
 * reuse. The placing and setting methods edit chain.loader in memory; boot() puts it on the disk,
 * so they must come before it. boot() also marks where the body's transfers begin in the BIOS log,
 * for body_transfers() to cut there.
 */
#include "loader_bench.h"

#include <gtest/gtest.h>

#include <iterator>
#include <list>
#include <utility>

#include "configure_steps.h"
#include "loader_disk.h"

namespace boot_tests {

using namespace bios_bench;
using testing_support::read_bytes;
using testing_support::write_bytes;

LoaderBench::LoaderBench(VirtualDisk disk, std::uint32_t memory_size) : chain(memory_size) {
    chain.bench.bios.attach(0x80, std::move(disk));
}

Bytes LoaderBench::image_sector(std::uint32_t i) {
    Bytes sector(layout::SECTOR_SIZE);
    // The i >> 8 term tells sectors 256 apart, since i * 7 alone repeats modulo 256. For i = 300,
    // byte 4 is 2100 + 52 + 1 = 2153, stored as 69h.
    for (std::uint32_t k = 0; k < sector.size(); ++k) sector[k] = static_cast<std::uint8_t>(i * 7 + k * 13 + (i >> 8));
    for (int b = 0; b < 4; ++b) sector[b] = static_cast<std::uint8_t>(i >> (8 * b));
    return sector;
}

std::uint32_t LoaderBench::image_base() const {
    // the body's own copy of the variable: linear 8000h + its file offset
    const std::uint32_t placed = chain.bench.machine.read32(layout::LOADER_LOAD_ADDRESS + layout::IMAGE_BASE_AT);
    return placed != 0 ? placed : layout::IMAGE_BASE;
}

Bytes LoaderBench::store(std::uint32_t first, std::uint32_t count) const {
    return chain.bench.machine.read(image_base() + first * layout::SECTOR_SIZE, std::size_t{count} * layout::SECTOR_SIZE);
}

Bytes LoaderBench::image(std::uint32_t sectors) {
    Bytes image;
    for (std::uint32_t i = 0; i < sectors; ++i) {
        const Bytes s = image_sector(i);
        image.insert(image.end(), s.begin(), s.end());
    }
    return image;
}

void LoaderBench::store_image_check(std::uint32_t sectors) {
    Report report;
    // A failed ASSERT_TRUE leaves only this method; the caller goes on, with the test marked as
    // failed.
    ASSERT_TRUE(::store_image_check(chain.loader, image(sectors), report));
}

void LoaderBench::set_image_check(std::uint8_t flag, std::uint32_t crc) {
    chain.loader.at(layout::IMAGE_CHECK_FLAG) = flag;
    for (int b = 0; b < 4; ++b) chain.loader.at(layout::IMAGE_CHECK_CRC + b) = static_cast<std::uint8_t>(crc >> (8 * b));
}

void LoaderBench::place_image(std::uint32_t sectors, const std::vector<SectorRun>& runs) {
    const Bytes image = LoaderBench::image(sectors);
    const auto image_path = dir_.path() / "image.img";
    const auto loader_path = dir_.path() / "loader.dsk";
    write_bytes(image_path, image);
    write_bytes(loader_path, chain.loader);
    // This step takes paths, so the loader goes through the work directory and is read back into
    // chain.loader.
    configure_image(loader_path.string(), image_path.string(), runs);
    chain.loader = read_bytes(loader_path);

    std::uint32_t i = 0;
    // i counts on across the runs and stops at the image's size: for 2880 sectors in {9000, 2880},
    // {20000, 2880}, nothing is written at 20000.
    for (const SectorRun& run : runs)
        for (std::uint32_t k = 0; k < run.sectors && i < sectors; ++k, ++i) disk().write(run.lba + k, image_sector(i));
}

void LoaderBench::place_hard_disk_image(std::uint32_t sectors, const std::vector<SectorRun>& runs) {
    enter_hard_disk_image(sectors, runs);
    store_image_check(sectors);
    std::uint32_t i = 0;
    for (const SectorRun& run : runs)
        for (std::uint32_t k = 0; k < run.sectors && i < sectors; ++k, ++i) disk().write(run.lba + k, image_sector(i));
}

void LoaderBench::enter_hard_disk_image(std::uint32_t sectors, const std::vector<SectorRun>& runs) {
    configure_hard_disk_image(chain.loader, sectors, runs);
}

void LoaderBench::set_table(const std::vector<std::uint32_t>& entries) {
    std::uint32_t at = layout::IMAGE_TABLE;
    for (std::uint32_t lba : entries) {
        for (int b = 0; b < 4; ++b) chain.loader.at(at + b) = static_cast<std::uint8_t>(lba >> (8 * b));
        at += 4;
    }
    // Only this slot is cleared, so older entries may remain behind it; with no entries it is the
    // first slot.
    for (int b = 0; b < 4; ++b) chain.loader.at(at + b) = 0;
}

RunResult LoaderBench::boot() {
    const std::uint32_t loader_sectors = (layout::LOADER_SIZE + layout::SECTOR_SIZE - 1) / layout::SECTOR_SIZE;
    chain.place_loader(0x80, {{kLoaderLba, loader_sectors}});
    RunResult run = chain.boot(0x80, kBodyEntry);
    if (run.reason != Stop::Address) return run;
    start_sector_transfers_ = bios().transfers().size();
    // A PC BIOS starts the boot record at 0000:7C00 too, so that address can be the stop only once
    // the body's entry is reached. The block limit ends a run that never gets there.
    return machine().run({layout::LOADER_RUN_SEGMENT, layout::LOADER_ENTRY_OFFSET},
                         {.stop_at = {kImageBoot}, .max_blocks = 40'000'000});
}

std::vector<Transfer> LoaderBench::body_transfers() const {
    const auto& all = chain.bench.bios.transfers();
    return std::vector<Transfer>(all.begin() + static_cast<long>(start_sector_transfers_), all.end());
}

LoaderBench::Snapshot LoaderBench::snapshot() const {
    return {chain.bench.snapshot(), chain.stage1, chain.loader, start_sector_transfers_};
}

void LoaderBench::restore(const Snapshot& s) {
    chain.bench.restore(s.bench);
    chain.stage1 = s.stage1;
    chain.loader = s.loader;
    // The mark goes back with the bench, or body_transfers() could cut the log at the wrong place.
    start_sector_transfers_ = s.start_sector_transfers;
}

std::shared_ptr<BootedLoader> booted_loader(const std::string& key, const std::function<void(LoaderBench&)>& prepare) {
    // The latest few keys, most recent first: cases of one key mostly run
    // one after another, and each kept bench holds 16 MB and its snapshot.
    constexpr std::size_t kKept = 4;
    static std::list<std::pair<std::string, std::shared_ptr<BootedLoader>>> kept;
    if (!key.empty()) {
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            if (it->first != key) continue;
            kept.splice(kept.begin(), kept, it);
            BootedLoader& booted = *kept.front().second;
            // Resets the shared bench itself, so a holder of an earlier pointer for this key loses
            // its changes too.
            booted.bench.restore(*booted.after_boot);
            return kept.front().second;
        }
    }
    auto booted = std::make_shared<BootedLoader>();
    const bool failing_before = testing::Test::HasFailure();
    if (prepare) prepare(booted->bench);
    booted->run = booted->bench.boot();
    // run.reason plays no part: a boot that halts is kept too, as long as the test has no failure.
    if (key.empty() || failing_before || testing::Test::HasFailure()) return booted;
    booted->after_boot = booted->bench.snapshot();
    kept.emplace_front(key, booted);
    // Drops only the list's reference; a case still holding the pointer keeps its bench alive.
    if (kept.size() > kKept) kept.pop_back();
    return booted;
}

Registers chs_call(std::uint8_t ah, std::uint8_t al, std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector,
                   std::uint8_t drive, std::uint16_t es, std::uint16_t bx) {
    Registers r;
    r.set_ah(ah);
    r.set_al(al);
    r.set_ch(static_cast<std::uint8_t>(cylinder));
    // Cylinder bits 8 and 9 go into the top of CL: cylinder 837 (345h), sector 18 gives CH = 45h,
    // CL = C0h | 12h = D2h. Higher bits are lost, so cylinder 1024 comes out as 0.
    r.set_cl(static_cast<std::uint8_t>((sector & 0x3f) | ((cylinder >> 2) & 0xc0)));
    r.set_dh(head);
    r.set_dl(drive);
    r.es = es;
    r.set_bx(bx);
    return r;
}

}  // namespace boot_tests
