/*
 * Tells a floppy image from a hard-disk image by size first and content second. A floppy format's
 * size settles the answer before any byte is looked at; every other file has to pass the size,
 * whole-sector, signature and partition-table rules in that order, and the first one it fails
 * becomes the refusal. No state is kept between calls: the caller reads the first sector and hands
 * it in.
 */
#include "ImageKind.h"

#include "floppy_formats.h"
#include "layout.h"

namespace {

constexpr std::uint64_t kSectorBytes = 512;
constexpr std::size_t kSignatureAt = 510;
constexpr std::size_t kPartitionsAt = 446;
constexpr std::size_t kPartitionCount = 4;
constexpr std::size_t kPartitionBytes = 16;
constexpr std::size_t kTypeAt = 4;
constexpr std::size_t kFirstAt = 8;
constexpr std::size_t kCountAt = 12;
static_assert(kPartitionsAt + kPartitionCount * kPartitionBytes == kSignatureAt, "the table ends at the signature");
static_assert(layout::HARD_DISK_IMAGE_MIN_BYTES % kSectorBytes == 0 && layout::HARD_DISK_IMAGE_MAX_BYTES % kSectorBytes == 0,
              "the hard-disk sizes are whole sectors");

std::uint64_t Le32(const unsigned char* at) {
    // The top byte is widened before its shift: as an int, 0x80 or more moved up by 24 would turn
    // negative and fill the upper half with ones.
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::uint64_t>(at[3]) << 24;
}

ImageKindCheck Refused(ImageRefusal refusal) { return ImageKindCheck{ImageKind::Refused, refusal}; }

// CheckPartitionTable: a master boot record, the file's sectors -> None
// when some entry is a partition and no typed entry ends past the file.
// Failure value: NoPartition, PartitionPastEnd.
ImageRefusal CheckPartitionTable(const unsigned char* mbr, std::uint64_t sectors) {
    bool partition = false;
    for (std::size_t index = 0; index < kPartitionCount; ++index) {
        const unsigned char* entry = mbr + kPartitionsAt + index * kPartitionBytes;
        if (entry[kTypeAt] == 0) continue;
        const std::uint64_t count = Le32(entry + kCountAt);
        // The 64-bit sum cannot wrap: start 0xFFFFFFFF with count 2 gives 4294967297, not 1.
        // Ending exactly at the file's end passes, as start 63 with count 1985 does in 2048
        // sectors.
        if (Le32(entry + kFirstAt) + count > sectors) return ImageRefusal::PartitionPastEnd;
        partition = partition || count > 0;
    }
    return partition ? ImageRefusal::None : ImageRefusal::NoPartition;
}

}  // namespace

ImageKindCheck KindOfImage(std::uint64_t size, const unsigned char* first, std::size_t length) {
    if (floppy::format_of_size(size) != nullptr) return ImageKindCheck{ImageKind::Floppy, ImageRefusal::None};
    if (size < layout::HARD_DISK_IMAGE_MIN_BYTES || size > layout::HARD_DISK_IMAGE_MAX_BYTES)
        return Refused(ImageRefusal::Size);
    if (size % kSectorBytes != 0) return Refused(ImageRefusal::PartSector);
    if (length < IMAGE_FIRST_SECTOR_BYTES || first[kSignatureAt] != 0x55 || first[kSignatureAt + 1] != 0xAA)
        return Refused(ImageRefusal::NoSignature);
    const ImageRefusal table = CheckPartitionTable(first, size / kSectorBytes);
    if (table != ImageRefusal::None) return Refused(table);
    return ImageKindCheck{ImageKind::HardDisk, ImageRefusal::None};
}

std::uint64_t DiskImageBytesToInstall(std::uint64_t bytes) {
    return floppy::format_of_size(bytes) != nullptr ? bytes + kSectorBytes : bytes;
}

std::wstring GroupedDigits(std::uint64_t number) {
    std::wstring digits = std::to_wstring(number);
    // Working from the right keeps the positions still to come valid: 1474560 gets a comma at 4,
    // then at 1, while 512 gets none.
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, L",");
    return digits;
}
