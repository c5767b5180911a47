// The boot image of a bootable CD image (.iso): its ISO 9660 primary volume
// descriptor, the El Torito boot record and boot catalog, and the floppy or
// hard-disk image that the catalog's default entry emulates. The .iso is
// read through a source a few sectors at a time (an image of 700 MB is
// never held whole), and the image is handed on through a sink. Plain
// C++ without system calls: the setup and the native tests share it.
#pragma once

#include <cstddef>
#include <cstdint>

// Where the bytes of the .iso come from.
class CdImageSource {
public:
    virtual ~CdImageSource() = default;
    // Size: -> the .iso's length in bytes.
    virtual std::uint64_t Size() const = 0;
    // Read: offset, length, room for length bytes -> true, the room holding
    // the bytes there. Failure value: false (the room's bytes undefined).
    virtual bool Read(std::uint64_t offset, std::size_t length, unsigned char* into) = 0;
};

// Where the extracted image goes, from its first byte on.
class CdImageSink {
public:
    virtual ~CdImageSink() = default;
    // Write: bytes, count -> true, the bytes appended after the last ones.
    // Failure value: false.
    virtual bool Write(const unsigned char* bytes, std::size_t length) = 0;
};

// What reading or copying the boot image came to: Found (and Copied) or
// the one cause that refused the .iso.
enum class CdImageOutcome {
    Found,                  // the default entry's image lies whole in the file
    Copied,                 // every byte of it went into the sink
    NoEmulation,            // the CD starts its own loader: no floppy or disk to take
    ReadFailed,             // the source failed a read
    WriteFailed,            // the sink failed a write
    NotIso9660,             // no primary volume descriptor of 2048-byte blocks at sector 16
    NoBootRecord,           // sector 17 is no El Torito boot record
    CatalogPastFile,        // the boot catalog's sector lies past the file's end
    BadValidationKey,       // the validation entry's header id (01) or key (55 AA) is wrong
    BadValidationChecksum,  // the validation entry's words do not add up to 0
    OtherPlatform,          // the catalog is for another machine than a PC (80x86)
    NotBootable,            // the default entry is not marked bootable (88h)
    UnknownMedia,           // the default entry's media type is none of 0-4
    ImagePastFile,          // the image (or its master boot record) runs past the file's end
    ImageOverCatalog,       // the image lies over the volume descriptors or the boot catalog
    DiskNoSignature,        // the hard-disk image's master boot record lacks 55 AA
    DiskNoPartition,        // the hard-disk image's partition table lists no partition
    DiskPartitionPastFile,  // its partitions end past the file's end
    DiskTooLarge,           // its partitions end at or past 4 GB, more than any PC's memory can hold
};

enum class CdImageKind { None, Floppy, HardDisk };

// The default entry's image: where it lies in the .iso and how long it is.
struct CdBootImage {
    CdImageOutcome outcome = CdImageOutcome::NotIso9660;
    CdImageKind kind = CdImageKind::None;  // Floppy or HardDisk when Found
    std::uint64_t offset = 0;              // of its first byte in the .iso
    std::uint64_t bytes = 0;               // its length: the floppy's size, or the disk's to its last partition's end
};

// FindCdBootImage: a source of an .iso -> outcome Found with the kind,
// offset and length of the default entry's image, read from sectors 16 and
// 17, the catalog's first two entries and (hard disk) the image's master
// boot record only; the catalog is not followed past its default entry.
// Failure value: the outcome naming the cause, kind None.
CdBootImage FindCdBootImage(CdImageSource& iso);

// CopyCdBootImage: the source, the image found in it, a sink -> Copied, the
// image's bytes written to the sink in order, in pieces of at most 1 MB.
// Failure value: the found outcome when it was not Found (nothing
// written), ImagePastFile when the image does not lie in the source,
// ReadFailed or WriteFailed (the sink holding a part).
CdImageOutcome CopyCdBootImage(CdImageSource& iso, const CdBootImage& image, CdImageSink& sink);

// CopyImageBytes: a source, the offset and length of a range of it, a sink
// -> Copied, the range's bytes written to the sink in order, in pieces of
// at most 1 MB (the most held at once). Failure value: ImagePastFile when
// the range does not lie in the source (nothing written), ReadFailed or
// WriteFailed (the sink holding a part).
CdImageOutcome CopyImageBytes(CdImageSource& source, std::uint64_t offset, std::uint64_t bytes, CdImageSink& sink);

// CdImageOutcomeName: an outcome -> its name as written above ("NoEmulation").
// Failure value: "?" for a value outside the enumeration.
const char* CdImageOutcomeName(CdImageOutcome outcome);
