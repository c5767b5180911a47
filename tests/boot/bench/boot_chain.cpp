/*
 * Prepares the assembled boot record and loader for a disk on the bench and starts them. The
 * constructor reads both files into memory; resize_loader() may then change the loader's length,
 * place_loader() patches both and copies the loader to the disk, and boot() copies the boot record
 * to memory and runs it. Changes to the loader therefore have to come before place_loader(), and
 * changes to the boot record before boot().
 */
#include "boot_chain.h"

#include <gtest/gtest.h>

#include "configure_steps.h"
#include "layout.h"

namespace boot_tests {

using namespace bios_bench;
using testing_support::read_bytes;
using testing_support::write_bytes;

BootChain::BootChain(std::uint32_t memory_size) : bench(memory_size) {
    loader = read_bytes(dir_.loader());
    stage1 = read_bytes(dir_.stage1());
}

void BootChain::resize_loader(std::uint32_t sectors) {
    // A cut below LOADER_SIZE is final: growing again appends zeros there, not the file's bytes.
    loader.resize(std::min<std::size_t>(loader.size(), layout::LOADER_SIZE));
    loader.resize(std::size_t{sectors} * layout::SECTOR_SIZE);
    for (std::size_t at = layout::LOADER_SIZE; at < loader.size(); ++at)
        loader[at] = static_cast<std::uint8_t>((at / layout::SECTOR_SIZE) * 31 + at % 7);
}

std::vector<::SectorRun> BootChain::typed_runs(const std::vector<SectorRun>& runs) {
    std::vector<::SectorRun> typed;
    for (const SectorRun& run : runs) typed.push_back(::SectorRun{run.lba, run.sectors});
    return typed;
}

void BootChain::place_loader(std::uint8_t drive, const std::vector<SectorRun>& runs) {
    ASSERT_FALSE(runs.empty());
    Report report;
    // Patching comes before the writes below, since the disk receives copies of these bytes.
    ASSERT_TRUE(configure_stage1(stage1, runs[0].lba, report)) << report.text(Stream::out);
    ASSERT_TRUE(configure_stage2(loader, typed_runs(runs), report)) << report.text(Stream::out);

    VirtualDisk* disk = bench.bios.disk(drive);
    ASSERT_NE(disk, nullptr);
    std::size_t at = 0;
    for (const SectorRun& run : runs) {
        // `at` runs on across the runs, so each run continues the file where the previous one
        // stopped.
        for (std::uint32_t i = 0; i < run.sectors && at < loader.size(); ++i, at += layout::SECTOR_SIZE) {
            const std::size_t end = std::min(loader.size(), at + layout::SECTOR_SIZE);
            disk->write(run.lba + i, Bytes(loader.begin() + static_cast<long>(at), loader.begin() + static_cast<long>(end)));
        }
    }
}

RunResult BootChain::boot(std::uint8_t dl, std::uint32_t stop_at, SegOff entry) {
    bench.machine.write(layout::STAGE1_LOAD_ADDRESS, stage1);
    // What the NT boot loader leaves: DL and a stack; anything else is noise.
    Registers r;
    r.eax = 0x1111aaaa;
    r.ebx = 0x2222bbbb;
    r.ecx = 0x3333cccc;
    // Only DL carries meaning; DH and the upper half are filler.
    r.edx = 0x44440000u | 0x5500u | dl;
    r.esi = 0x6666eeee;
    r.ds = 0x5a5a;
    r.es = 0xa5a5;
    r.ss = 0;
    r.set_sp(0x7bf0);
    r.eflags = 0x0202;
    bench.machine.set_registers(r);
    return bench.machine.run(entry, {.stop_at = {stop_at}, .max_blocks = 5'000'000});
}

std::vector<std::uint8_t> BootChain::disk_functions() const {
    std::vector<std::uint8_t> functions;
    for (const auto& call : bench.machine.calls_to(0x13)) functions.push_back(call.in.ah());
    return functions;
}

}  // namespace boot_tests
