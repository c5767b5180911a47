/*
 * Builds a raw disk file that a boot test can start from, by running the configurator's steps on
 * files in a work directory and copying the results to chosen sectors. An install patches the boot
 * record and the loader for the loader's own place, then enters the image into the loader, and
 * only then writes all three to the disk. The steps hand their work on through the files, so the
 * disk gets what the last step left. Each step runs under capture, so that a failure can show its
 * output.
 */
#include "loader_disk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "capture.h"
#include "configure_steps.h"
#include "layout.h"

namespace boot_tests {

namespace fs = std::filesystem;
using testing_support::capture;
using testing_support::read_bytes;

void configure_image(const std::string& loader, const std::string& image, const std::vector<SectorRun>& runs) {
    const std::string list = BootChain::blocklist_text(runs);
    auto flag = capture([&] { return clear_auto_removal_flag(loader.c_str()); });
    ASSERT_EQ(flag.result, 0) << flag.out << flag.err;
    auto table = capture([&] { return configure_disk_image(loader.c_str(), image.c_str(), list.c_str()); });
    ASSERT_EQ(table.result, 0) << table.out << table.err;
    auto geometry = capture([&] { return patch_disk_geometry(image.c_str(), loader.c_str()); });
    ASSERT_EQ(geometry.result, 0) << geometry.out << geometry.err;
}

// The file is made empty and then stretched to its full size, so sectors that nothing is written
// to read as zeros.
LoaderDisk::LoaderDisk(std::uint64_t total_sectors) : path_(dir_.path() / "disk.raw") {
    std::ofstream(path_, std::ios::binary).close();
    fs::resize_file(path_, total_sectors * layout::SECTOR_SIZE);
}

void LoaderDisk::write(std::uint64_t lba, const Bytes& bytes) {
    // Opening for both input and output keeps what the disk already holds; output alone would cut
    // the file to nothing on each write.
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
    // Rounds up, so that a partly filled last sector counts too.
    const std::uint32_t loader_sectors = (layout::LOADER_SIZE + layout::SECTOR_SIZE - 1) / layout::SECTOR_SIZE;
    const std::string loader_list = BootChain::blocklist_text({{loader_lba, loader_sectors}});
    const std::string stage1 = dir_.stage1(), loader = dir_.loader();

    auto step1 = capture([&] { return configure_stage1(stage1.c_str(), static_cast<int>(loader_lba)); });
    ASSERT_EQ(step1.result, 0) << step1.out << step1.err;
    auto step2 = capture([&] { return configure_stage2(loader.c_str(), loader_list.c_str()); });
    ASSERT_EQ(step2.result, 0) << step2.out << step2.err;
    configure_image(loader, image.string(), image_runs);

    write(0, read_bytes(stage1));
    write(loader_lba, read_bytes(loader));
    const Bytes image_bytes = read_bytes(image);
    std::size_t at = 0;
    for (const SectorRun& run : image_runs) {
        // A run may reach past the end of the image, so the length is held to the bytes still
        // left.
        const std::size_t length =
            std::min<std::size_t>(std::size_t{run.sectors} * layout::SECTOR_SIZE, image_bytes.size() - at);
        write(run.lba, Bytes(image_bytes.begin() + static_cast<long>(at),
                             image_bytes.begin() + static_cast<long>(at + length)));
        at += length;
    }
}

}  // namespace boot_tests
