/*
 * Patches the boot files with the configurator's functions, on bytes in memory, and lays them out
 * with an image on a raw disk file. An install first fits the boot record and the loader to the
 * loader's place, then enters the image into the loader, then reads the patched files back and
 * writes them to the disk. The stages meet in the work directory's files, so their order matters.
 * The hard-disk variant changes only the caller's bytes and leaves saving them to the caller.
 */
#include "loader_disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "configure_steps.h"
#include "layout.h"

namespace boot_tests {

namespace fs = std::filesystem;
using testing_support::read_bytes;

void configure_image(const std::string& loader, const std::string& image, const std::vector<SectorRun>& runs) {
    Bytes bytes = read_bytes(loader);
    Report report;
    ASSERT_TRUE(clear_auto_removal_flag(bytes));
    ASSERT_TRUE(configure_disk_image(bytes, BootChain::typed_runs(runs), report)) << report.text(Stream::out);
    ASSERT_TRUE(patch_disk_geometry(fs::file_size(image), bytes, report)) << report.text(Stream::out);
    ASSERT_TRUE(store_image_check(bytes, read_bytes(image), report));
    // Reached only when each step above has passed, so a failed step leaves the loader file as it
    // was.
    testing_support::write_bytes(loader, bytes);
}

void configure_hard_disk_image(Bytes& loader, std::uint32_t sectors, const std::vector<SectorRun>& runs) {
    auto put32 = [&](std::uint32_t at, std::uint32_t v) {
        // Lowest byte first; at() throws if the loader is too short for the field.
        for (int b = 0; b < 4; ++b) loader.at(at + b) = static_cast<std::uint8_t>(v >> (8 * b));
    };
    // Clearing comes before the new values, so bytes of this range that nothing below sets stay
    // zero.
    std::fill(loader.begin() + layout::IMAGE_TABLE, loader.begin() + layout::LOADER_BOOT_DRIVE, 0);
    std::uint32_t at = layout::RUN_LIST;
    for (const SectorRun& run : runs) {
        put32(at, run.lba);
        put32(at + 4, run.sectors);
        at += layout::RUN_LIST_ENTRY_SIZE;
    }
    // A cylinder is 16 x 63 = 1008 sectors; a part cylinder is dropped and the count stops at
    // 1024. For 1,024,000 sectors this gives 1015 (3F7h), stored as F7h, then 03h.
    const auto cylinders = static_cast<std::uint16_t>(std::min<std::uint32_t>(1024, sectors / (16 * 63)));
    const Bytes geometry = {layout::HARD_DISK_FLAG, 0, 0, 63, static_cast<std::uint8_t>(cylinders),
                            static_cast<std::uint8_t>(cylinders >> 8), 16};
    std::copy(geometry.begin(), geometry.end(), loader.begin() + layout::GEOMETRY_BLOCK);
    put32(layout::IMAGE_SECTORS_AT, sectors);
}

void configure_boot_files(const std::string& stage1, const std::string& loader, const std::vector<SectorRun>& runs) {
    Bytes record = read_bytes(stage1), bytes = read_bytes(loader);
    Report report;
    // The boot record gets only the first sector of the first run, while the loader gets the whole
    // list. An empty list makes at() throw.
    ASSERT_TRUE(configure_stage1(record, runs.at(0).lba, report)) << report.text(Stream::out);
    ASSERT_TRUE(configure_stage2(bytes, BootChain::typed_runs(runs), report)) << report.text(Stream::out);
    testing_support::write_bytes(stage1, record);
    testing_support::write_bytes(loader, bytes);
}

LoaderDisk::LoaderDisk(std::uint64_t total_sectors) : path_(dir_.path() / "disk.raw") {
    // Creates the file, since resizing needs one that exists; the added space reads as zeros.
    std::ofstream(path_, std::ios::binary).close();
    fs::resize_file(path_, total_sectors * layout::SECTOR_SIZE);
}

void LoaderDisk::write(std::uint64_t lba, const Bytes& bytes) {
    // Without the input flag, opening would empty the disk and lose the sectors written before.
    std::fstream out(path_, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(lba * layout::SECTOR_SIZE));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write sector " << lba << " of " << path_;
}

Bytes LoaderDisk::loader() const { return read_bytes(dir_.loader()); }

void LoaderDisk::install(const std::string& image_path, std::uint32_t loader_lba,
                         const std::vector<SectorRun>& image_runs) {
    const fs::path image = dir_.path() / "image.img";
    fs::copy_file(image_path, image, fs::copy_options::overwrite_existing);
    const std::uint32_t loader_sectors = (layout::LOADER_SIZE + layout::SECTOR_SIZE - 1) / layout::SECTOR_SIZE;
    const std::string stage1 = dir_.stage1(), loader = dir_.loader();
    // Must come before the image step, which takes a loader already patched for its own runs.
    configure_boot_files(stage1, loader, {{loader_lba, loader_sectors}});
    configure_image(loader, image.string(), image_runs);

    write(0, read_bytes(stage1));
    write(loader_lba, read_bytes(loader));
    const Bytes image_bytes = read_bytes(image);
    std::size_t at = 0;
    for (const SectorRun& run : image_runs) {
        // Runs of 1000 and 7 sectors take image sectors 0 to 999 and 1000 to 1006, wherever they
        // lie on the disk. Once the image is used up the length is 0: with two runs of 2880 for a
        // 2880-sector image, the second gets nothing.
        const std::size_t length =
            std::min<std::size_t>(std::size_t{run.sectors} * layout::SECTOR_SIZE, image_bytes.size() - at);
        write(run.lba, Bytes(image_bytes.begin() + static_cast<long>(at),
                             image_bytes.begin() + static_cast<long>(at + length)));
        at += length;
    }
}

}  // namespace boot_tests
