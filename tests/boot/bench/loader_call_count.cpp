// Prints the BIOS calls the boot chain makes to load an image lying in one
// run of hard disk 80h, on the bench, for 1.44 MB and 2.88 MB images side by
// side: on a disk the loader reads by packets (past 1024 cylinders, as every
// disk of today) and on one it reads by CHS (63 sectors a track). For
// tools/bench-boot.
#include <cstdio>
#include <map>
#include <string>

#include "loader_bench.h"

namespace {

using namespace boot_tests;

struct Counted {
    bool booted = false;
    std::size_t int13 = 0, body_reads = 0, int15 = 0;
    std::string by_function;
};

Counted count(std::uint32_t sectors, bool packet) {
    bios_bench::VirtualDisk disk = bios_bench::VirtualDisk::hard_disk({1024, 255, 63});
    if (packet) disk.total_sectors = 20'000'000;
    LoaderBench bench(disk);
    bench.place_image(sectors, {{20000, sectors}});
    Counted c;
    c.booted = bench.boot().reason == bios_bench::Stop::Address;
    const auto functions = bench.chain.disk_functions();
    std::map<int, int> by_function;
    for (std::uint8_t ah : functions) ++by_function[ah];
    for (const auto& [ah, n] : by_function) {
        char item[32];
        std::snprintf(item, sizeof item, "%s%02Xh x%d", c.by_function.empty() ? "" : ", ", ah, n);
        c.by_function += item;
    }
    c.int13 = functions.size();
    c.body_reads = bench.body_transfers().size();
    c.int15 = bench.machine().calls_to(0x15).size();
    return c;
}

}  // namespace

int main() {
    int status = 0;
    std::printf("%-34s %14s %14s\n", "", "1.44 MB", "2.88 MB");
    for (bool packet : {true, false}) {
        const Counted small = count(2880, packet), large = count(5760, packet);
        if (!small.booted || !large.booted) {
            std::printf("the loader did not reach the image's boot sector\n");
            status = 1;
            continue;
        }
        std::printf("%s\n", packet ? "disk read by packets (20,000,000 sectors)" : "disk read by CHS (255 heads, 63 sectors a track)");
        std::printf("  %-32s %14zu %14zu\n", "INT 13h calls, boot record on", small.int13, large.int13);
        std::printf("  %-32s %14zu %14zu\n", "  of them the body's reads", small.body_reads, large.body_reads);
        std::printf("  %-32s %14zu %14zu\n", "INT 15h calls (88h, 87h moves)", small.int15, large.int15);
        std::printf("  INT 13h by function, 1.44 MB: %s\n", small.by_function.c_str());
        std::printf("  INT 13h by function, 2.88 MB: %s\n", large.by_function.c_str());
    }
    std::printf("(one sector per call, as before: 2,886 INT 13h calls for 1.44 MB)\n");
    return status;
}
