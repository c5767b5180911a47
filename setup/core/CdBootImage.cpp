#include "CdBootImage.h"

#include <array>
#include <cstring>

#include "CdImageLayout.h"
#include "floppy_formats.h"

using namespace cd_layout;

namespace {

using Outcome = CdImageOutcome;
using Sector = std::array<unsigned char, SECTOR_BYTES>;

// What each media type of the default entry gives: the kind of image and,
// for a floppy, its size.
struct MediaRule {
    unsigned char media;
    CdImageKind kind;
    std::uint64_t bytes;
};
constexpr MediaRule kMedia[] = {
    {MEDIA_NO_EMULATION, CdImageKind::None, 0},
    {MEDIA_FLOPPY_1200K, CdImageKind::Floppy, 1228800},
    {MEDIA_FLOPPY_1440K, CdImageKind::Floppy, 1474560},
    {MEDIA_FLOPPY_2880K, CdImageKind::Floppy, 2949120},
    {MEDIA_HARD_DISK, CdImageKind::HardDisk, 0},
};

// EmulatedFloppiesAreFormats: -> whether every floppy a CD emulates is one
// of the formats the loader takes, so that its image installs as any other.
constexpr bool EmulatedFloppiesAreFormats() {
    for (const MediaRule& rule : kMedia) {
        bool listed = rule.kind != CdImageKind::Floppy;
        for (const floppy::Format& format : floppy::formats) listed = listed || format.bytes == rule.bytes;
        if (!listed) return false;
    }
    return true;
}
static_assert(EmulatedFloppiesAreFormats(), "a CD's emulated floppy is not in boot/floppy_formats.def");

std::uint32_t Le16(const unsigned char* at) { return at[0] | at[1] << 8; }
std::uint32_t Le32(const unsigned char* at) {
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

CdBootImage Refused(Outcome outcome) {
    CdBootImage image;
    image.outcome = outcome;
    return image;
}

// ReadWithin: source, offset, length, room, the cause for bytes past the
// file's end -> Found, the room holding the bytes. Failure value: pastEnd
// when they do not all lie in the file, ReadFailed.
Outcome ReadWithin(CdImageSource& iso, std::uint64_t offset, std::size_t length, unsigned char* into,
                   Outcome pastEnd) {
    const std::uint64_t size = iso.Size();
    if (offset > size || length > size - offset) return pastEnd;
    return iso.Read(offset, length, into) ? Outcome::Found : Outcome::ReadFailed;
}

// IsDescriptor: a sector, a descriptor type -> whether it starts as a volume
// descriptor of that type ("CD001", version 1).
bool IsDescriptor(const Sector& sector, unsigned char type) {
    return sector[DESCRIPTOR_TYPE_AT] == type &&
           std::memcmp(&sector[DESCRIPTOR_ID_AT], DESCRIPTOR_ID, sizeof DESCRIPTOR_ID - 1) == 0 &&
           sector[DESCRIPTOR_VERSION_AT] == DESCRIPTOR_VERSION;
}

// CheckPrimaryDescriptor: source -> Found when sector 16 is a primary volume
// descriptor of 2048-byte blocks. Failure value: NotIso9660, ReadFailed.
Outcome CheckPrimaryDescriptor(CdImageSource& iso) {
    Sector sector;
    const Outcome read =
        ReadWithin(iso, PRIMARY_DESCRIPTOR_SECTOR * SECTOR_BYTES, sector.size(), sector.data(), Outcome::NotIso9660);
    if (read != Outcome::Found) return read;
    if (!IsDescriptor(sector, TYPE_PRIMARY) || Le16(&sector[PRIMARY_BLOCK_SIZE_AT]) != SECTOR_BYTES)
        return Outcome::NotIso9660;
    return Outcome::Found;
}

// FindCatalogSector: source, room for a sector number -> Found with the boot
// catalog's sector as sector 17's El Torito boot record names it. Failure
// value: NoBootRecord, ReadFailed.
Outcome FindCatalogSector(CdImageSource& iso, std::uint32_t* catalog) {
    Sector sector;
    const Outcome read =
        ReadWithin(iso, BOOT_RECORD_SECTOR * SECTOR_BYTES, sector.size(), sector.data(), Outcome::NoBootRecord);
    if (read != Outcome::Found) return read;
    if (!IsDescriptor(sector, TYPE_BOOT_RECORD) ||
        std::memcmp(&sector[BOOT_SYSTEM_ID_AT], BOOT_SYSTEM_ID, sizeof BOOT_SYSTEM_ID - 1) != 0)
        return Outcome::NoBootRecord;
    *catalog = Le32(&sector[BOOT_CATALOG_SECTOR_AT]);
    return Outcome::Found;
}

// CheckValidationEntry: the catalog's first entry -> Found when it has its
// header id and key, its 16 words add up to 0 and it is for a PC. Failure
// value: BadValidationKey, BadValidationChecksum, OtherPlatform.
Outcome CheckValidationEntry(const unsigned char* entry) {
    if (entry[VALIDATION_HEADER_ID_AT] != VALIDATION_HEADER_ID ||
        std::memcmp(&entry[VALIDATION_KEY_AT], VALIDATION_KEY, sizeof VALIDATION_KEY) != 0)
        return Outcome::BadValidationKey;
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at < CATALOG_ENTRY_BYTES; at += 2) sum += Le16(&entry[at]);
    if ((sum & 0xFFFF) != 0) return Outcome::BadValidationChecksum;
    if (entry[VALIDATION_PLATFORM_AT] != PLATFORM_80X86) return Outcome::OtherPlatform;
    return Outcome::Found;
}

// ReadDefaultEntry: source, room for the catalog's sector -> Found with the
// default entry's kind and offset, and a floppy's size. Failure value: the
// cause, as FindCdBootImage names them up to the image's own bytes.
CdBootImage ReadDefaultEntry(CdImageSource& iso, std::uint32_t* catalogSector) {
    Outcome outcome = FindCatalogSector(iso, catalogSector);
    if (outcome != Outcome::Found) return Refused(outcome);
    std::array<unsigned char, CATALOG_READ_BYTES> catalog;
    outcome = ReadWithin(iso, *catalogSector * SECTOR_BYTES, catalog.size(), catalog.data(), Outcome::CatalogPastFile);
    if (outcome == Outcome::Found) outcome = CheckValidationEntry(&catalog[VALIDATION_AT]);
    if (outcome != Outcome::Found) return Refused(outcome);
    const unsigned char* entry = &catalog[DEFAULT_ENTRY_AT];
    if (entry[ENTRY_INDICATOR_AT] != ENTRY_BOOTABLE) return Refused(Outcome::NotBootable);
    const unsigned char media = entry[ENTRY_MEDIA_AT] & ENTRY_MEDIA_MASK;
    for (const MediaRule& rule : kMedia) {
        if (rule.media != media) continue;
        if (rule.kind == CdImageKind::None) return Refused(Outcome::NoEmulation);
        return CdBootImage{Outcome::Found, rule.kind, Le32(&entry[ENTRY_LOAD_SECTOR_AT]) * SECTOR_BYTES, rule.bytes};
    }
    return Refused(Outcome::UnknownMedia);
}

// DiskEnd: a master boot record -> the highest end (first sector + count)
// of its partition entries in 512-byte sectors. Failure value: 0 when no
// entry has a type and sectors.
std::uint64_t DiskEnd(const unsigned char* mbr) {
    std::uint64_t end = 0;
    for (std::size_t index = 0; index < MBR_PARTITION_COUNT; ++index) {
        const unsigned char* entry = mbr + MBR_PARTITIONS_AT + index * MBR_PARTITION_BYTES;
        const std::uint64_t sectors = Le32(entry + PARTITION_SECTORS_AT);
        if (entry[PARTITION_TYPE_AT] == 0 || sectors == 0) continue;
        const std::uint64_t last = Le32(entry + PARTITION_FIRST_AT) + sectors;
        if (last > end) end = last;
    }
    return end;
}

// SizeHardDisk: source, a hard-disk image found at its offset -> Found with
// its length from its partition table. Failure value: ImagePastFile (no
// whole master boot record), ReadFailed, DiskNoSignature, DiskNoPartition,
// DiskTooLarge, DiskPartitionPastFile.
CdBootImage SizeHardDisk(CdImageSource& iso, CdBootImage image) {
    std::array<unsigned char, MBR_BYTES> mbr;
    const Outcome read = ReadWithin(iso, image.offset, mbr.size(), mbr.data(), Outcome::ImagePastFile);
    if (read != Outcome::Found) return Refused(read);
    if (std::memcmp(&mbr[MBR_SIGNATURE_AT], MBR_SIGNATURE, sizeof MBR_SIGNATURE) != 0)
        return Refused(Outcome::DiskNoSignature);
    image.bytes = DiskEnd(mbr.data()) * DISK_SECTOR_BYTES;
    if (image.bytes == 0) return Refused(Outcome::DiskNoPartition);
    if (image.bytes >= DISK_IMAGE_LIMIT) return Refused(Outcome::DiskTooLarge);
    if (image.bytes > iso.Size() - image.offset) return Refused(Outcome::DiskPartitionPastFile);
    return image;
}

// Overlaps: an image lying whole in the file, a sector -> whether the image
// takes any byte of the sectors from first to last.
bool Overlaps(const CdBootImage& image, std::uint64_t first, std::uint64_t last) {
    return image.offset < (last + 1) * SECTOR_BYTES && first * SECTOR_BYTES < image.offset + image.bytes;
}

}  // namespace

CdBootImage FindCdBootImage(CdImageSource& iso) {
    const Outcome primary = CheckPrimaryDescriptor(iso);
    if (primary != Outcome::Found) return Refused(primary);
    std::uint32_t catalogSector = 0;
    CdBootImage image = ReadDefaultEntry(iso, &catalogSector);
    if (image.outcome != Outcome::Found) return image;
    if (image.kind == CdImageKind::HardDisk) {
        image = SizeHardDisk(iso, image);
        if (image.outcome != Outcome::Found) return image;
    }
    const std::uint64_t size = iso.Size();
    if (image.offset > size || image.bytes > size - image.offset) return Refused(Outcome::ImagePastFile);
    // An entry pointing back at the descriptors or the catalog itself names
    // no image of its own.
    if (Overlaps(image, PRIMARY_DESCRIPTOR_SECTOR, BOOT_RECORD_SECTOR) || Overlaps(image, catalogSector, catalogSector))
        return Refused(Outcome::ImageOverCatalog);
    return image;
}
