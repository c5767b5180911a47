// Writes a raw disk for tools/bench-boot: the boot record in the MBR's
// place, the loader at sector 64 and a hard-disk image of N MB in three
// runs after it (the last one reaching past the image), entered as an
// install enters one, its image check on. The image's first sector halts,
// so that a boot counted by ../shared/bench/count-phases ends where the
// image starts.
//   hard_disk_bench_disk OUT.raw N
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "configure_steps.h"
#include "layout.h"
#include "loader_bench.h"
#include "loader_disk.h"

int main(int argc, char** argv) {
    using namespace boot_tests;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUT.raw MB\n", argv[0]);
        return 2;
    }
    const std::uint32_t sectors = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)) * 2048;
    constexpr std::uint32_t kLoaderLba = 64, kImageLba = 4096;
    const std::vector<boot_tests::SectorRun> runs = {{kImageLba, 20000},
                                         {kImageLba + 30000, 40000},
                                         {kImageLba + 80000, sectors - 60000 + 7}};
    LoaderDisk disk(kImageLba + 80000 + sectors);
    const std::uint32_t loader_sectors = layout::LOADER_SIZE / layout::SECTOR_SIZE;
    testing_support::WorkDir dir;
    configure_boot_files(dir.stage1(), dir.loader(), {{kLoaderLba, loader_sectors}});

    Bytes image = LoaderBench::image(sectors);
    const Bytes halt = {0xfa, 0xf4, 0xeb, 0xfd};  // cli; hlt; jmp $-1
    std::copy(halt.begin(), halt.end(), image.begin());
    image[510] = 0x55;
    image[511] = 0xaa;
    Bytes loader = testing_support::read_bytes(dir.loader());
    configure_hard_disk_image(loader, sectors, runs);
    Report report;
    if (store_image_check(loader, image, report) != 0) return 1;

    disk.write(0, testing_support::read_bytes(dir.stage1()));
    disk.write(kLoaderLba, loader);
    std::size_t at = 0;
    for (const boot_tests::SectorRun& run : runs) {
        const std::size_t length = std::min<std::size_t>(std::size_t{run.sectors} * 512, image.size() - at);
        const auto from = image.begin() + static_cast<long>(at);
        disk.write(run.lba, Bytes(from, from + static_cast<long>(length)));
        at += length;
    }
    std::filesystem::copy_file(disk.path(), argv[1], std::filesystem::copy_options::overwrite_existing);
    return 0;
}
