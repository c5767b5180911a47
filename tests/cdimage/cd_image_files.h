// What the CD image tests make and read: ISOs made by xorriso from a boot
// image, disks partitioned by sfdisk, the .iso as a source of the reader
// (counting its reads) and a sink that keeps what it is given.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "CdBootImage.h"
#include "work_dir.h"

namespace cd_testing {

using testing_support::Bytes;

// How xorriso is told to start the CD from its boot image.
enum class Emulation { Floppy, HardDisk, None };

// Where xorriso says it put the boot catalog and the boot image.
struct ElToritoPlaces {
    std::uint32_t catalog_sector = 0;
    std::uint32_t image_sector = 0;
};

// make_iso: folder, .iso name, boot image file, emulation -> the .iso's
// path, made by xorriso with the image as its El Torito default entry and
// the places xorriso reports for it. Throws with xorriso's output when it
// fails.
std::filesystem::path make_iso(const std::filesystem::path& dir, const std::string& name,
                               const std::filesystem::path& image, Emulation emulation, ElToritoPlaces* places);

// pattern_bytes: count, seed -> bytes no two sectors of which are alike,
// so that a copy from a wrong place or in a wrong order differs.
Bytes pattern_bytes(std::size_t count, std::uint32_t seed);

// partition_disk: disk file, sfdisk script -> the file with the master boot
// record sfdisk writes for the script. Throws with sfdisk's output.
void partition_disk(const std::filesystem::path& disk, const std::string& script);

void put_le32(Bytes& bytes, std::size_t at, std::uint32_t value);
// fix_validation_checksum: an .iso's bytes, the catalog's offset -> the
// validation entry's checksum word set so that its words add up to 0 again.
void fix_validation_checksum(Bytes& iso, std::size_t catalog_at);

// The .iso as the reader's source; reads counted, and the read numbered
// fail_at (from 1) failed, when set.
class FileSource : public CdImageSource {
public:
    explicit FileSource(const std::filesystem::path& path);
    std::uint64_t Size() const override { return size_; }
    bool Read(std::uint64_t offset, std::size_t length, unsigned char* into) override;

    int reads = 0;
    std::uint64_t bytes_read = 0;
    std::size_t largest_read = 0;
    int fail_at = 0;

private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
};

// The first `size` bytes of an .iso held in memory as the reader's source.
class BytesSource : public CdImageSource {
public:
    BytesSource(const Bytes& bytes, std::size_t size) : bytes_(bytes), size_(std::min(size, bytes.size())) {}
    std::uint64_t Size() const override { return size_; }
    bool Read(std::uint64_t offset, std::size_t length, unsigned char* into) override;

private:
    const Bytes& bytes_;
    std::size_t size_;
};

// A sink keeping every byte written; it fails the write numbered fail_at
// (from 1), when set.
class BytesSink : public CdImageSink {
public:
    bool Write(const unsigned char* bytes, std::size_t length) override;

    Bytes bytes;
    int writes = 0;
    int fail_at = 0;
};

// first_difference: two byte strings -> a line naming their lengths and the
// first offset where they differ; "" when they are equal.
std::string first_difference(const Bytes& got, const Bytes& expected);

}  // namespace cd_testing
