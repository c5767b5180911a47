// Prints the BIOS calls the boot chain makes to load a 1.44 MB image lying in
// one run of hard disk 80h, on the bench: INT 13h calls by function, the
// read transfers and INT 15h block moves. For tools/bench-boot.
#include <cstdio>
#include <map>

#include "loader_bench.h"

int main() {
    using namespace boot_tests;
    LoaderBench bench;
    bench.place_image(2880, {{20000, 2880}});
    const bios_bench::RunResult run = bench.boot();
    if (run.reason != bios_bench::Stop::Address) {
        std::printf("the loader did not reach the image's boot sector\n");
        return 1;
    }
    std::map<int, int> by_function;
    const auto functions = bench.chain.disk_functions();
    for (std::uint8_t ah : functions) ++by_function[ah];
    std::printf("INT 13h calls from the boot record to the image's boot sector: %zu (", functions.size());
    const char* separator = "";
    for (const auto& [ah, n] : by_function) {
        std::printf("%sAH=%02Xh x%d", separator, ah, n);
        separator = ", ";
    }
    std::printf(")\n");
    std::printf("of them reads by the loader body: %zu\n", bench.body_transfers().size());
    std::printf("INT 15h calls (block moves to extended memory): %zu\n", bench.machine().calls_to(0x15).size());
    return 0;
}
