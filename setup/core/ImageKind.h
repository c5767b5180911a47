// Which kind of image a file is, told by its size and its first sector:
// a floppy image by the size of one of the floppy formats the loader
// emulates (boot/floppy_formats.def), a hard-disk image by its master boot
// record, within the sizes the loader takes (boot/layout.def). Plain C++
// without system calls: the setup and the native tests share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class ImageKind { Floppy, HardDisk, Refused };

// Why a file is no image the loader takes; None when it is one.
enum class ImageRefusal {
    None,
    Size,              // neither a floppy's size nor within the hard-disk sizes
    PartSector,        // a hard-disk size that is no whole number of 512-byte sectors
    NoSignature,       // sector 0 does not end in 55 AA: no master boot record
    NoPartition,       // the partition table lists no partition with sectors
    PartitionPastEnd,  // a partition entry reaches past the file's end
};

struct ImageKindCheck {
    ImageKind kind = ImageKind::Refused;
    ImageRefusal refusal = ImageRefusal::Size;
};

// The bytes of sector 0 the check reads.
inline constexpr std::size_t IMAGE_FIRST_SECTOR_BYTES = 512;

// KindOfImage: a file's size in bytes, its first bytes and how many there
// are (IMAGE_FIRST_SECTOR_BYTES, fewer only for a shorter file) -> Floppy
// for a floppy format's size, whatever its content; HardDisk for 1 MB to
// 1 GB in whole sectors whose sector 0 ends in 55 AA and lists at least one
// partition (type not 0, sectors not 0) with no typed entry reaching past
// the file. Failure value: kind Refused with the first rule the file fails.
ImageKindCheck KindOfImage(std::uint64_t size, const unsigned char* first, std::size_t length);

// DiskImageBytesToInstall: the length of a hard-disk image taken from a
// CD (to its last partition's end) -> the length of the copy to install:
// one zeroed sector longer where it is a floppy format's size, so that it
// is installed as the hard disk it is, else the same.
std::uint64_t DiskImageBytesToInstall(std::uint64_t bytes);

// GroupedDigits: a number -> its decimal digits with a comma between each
// group of three ("1,474,560"), as the refusals name a size.
std::wstring GroupedDigits(std::uint64_t number);
