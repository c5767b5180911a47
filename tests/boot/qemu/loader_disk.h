// A raw hard disk image for QEMU holding the boot record as its first
// sector, the loader and a floppy image at chosen sectors, the boot files
// patched by the configurator's own steps as an install patches them. The
// boot record in the MBR's place is started by the BIOS the way the NT boot
// loader starts it: at 0000:7C00 with DL = 80h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boot_chain.h"
#include "work_dir.h"

namespace boot_tests {

class LoaderDisk {
public:
    explicit LoaderDisk(std::uint64_t total_sectors = 65536);

    // Patches copies of the boot files for a loader at loader_lba and the
    // image in image_runs (image order) and writes them all to the disk.
    // A failed step fails the current test.
    void install(const std::string& image_path, std::uint32_t loader_lba, const std::vector<SectorRun>& image_runs);

    void write(std::uint64_t lba, const Bytes& bytes);
    std::string path() const { return path_.string(); }
    const std::filesystem::path& work() const { return dir_.path(); }
    // The loader as installed (patched).
    Bytes loader() const;

private:
    testing_support::WorkDir dir_;
    std::filesystem::path path_;
};

// Patches the loader at `loader` (already patched for its own runs) for the
// image at `image`, which lies in `runs`, with the configurator's image
// steps, the image check included. A failed step fails the current test.
void configure_image(const std::string& loader, const std::string& image, const std::vector<SectorRun>& runs);

// Enters a hard-disk image of `sectors` sectors lying in `runs` (image
// order; runs may list more sectors than the image has) into the loader's
// bytes as an install enters one: the kind with a geometry of 16 heads and
// 63 sectors a track, the size and the run list (no image check).
void configure_hard_disk_image(Bytes& loader, std::uint32_t sectors, const std::vector<SectorRun>& runs);

// Patches the boot record and the loader files for a loader in `runs` with
// the configurator's stage steps. A failed step fails the current test.
void configure_boot_files(const std::string& stage1, const std::string& loader, const std::vector<SectorRun>& runs);

}  // namespace boot_tests
