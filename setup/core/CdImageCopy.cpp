// The copy of a CD's boot image into its sink, and the outcomes' names.
#include <algorithm>
#include <vector>

#include "CdBootImage.h"

namespace {

// The most bytes held at once while copying: a hard-disk image of hundreds
// of megabytes passes through this piece by piece.
constexpr std::uint64_t kCopyPiece = std::uint64_t{1} << 20;

struct OutcomeName {
    CdImageOutcome outcome;
    const char* name;
};
constexpr OutcomeName kNames[] = {
    {CdImageOutcome::Found, "Found"},
    {CdImageOutcome::Copied, "Copied"},
    {CdImageOutcome::NoEmulation, "NoEmulation"},
    {CdImageOutcome::ReadFailed, "ReadFailed"},
    {CdImageOutcome::WriteFailed, "WriteFailed"},
    {CdImageOutcome::NotIso9660, "NotIso9660"},
    {CdImageOutcome::NoBootRecord, "NoBootRecord"},
    {CdImageOutcome::CatalogPastFile, "CatalogPastFile"},
    {CdImageOutcome::BadValidationKey, "BadValidationKey"},
    {CdImageOutcome::BadValidationChecksum, "BadValidationChecksum"},
    {CdImageOutcome::OtherPlatform, "OtherPlatform"},
    {CdImageOutcome::NotBootable, "NotBootable"},
    {CdImageOutcome::UnknownMedia, "UnknownMedia"},
    {CdImageOutcome::ImagePastFile, "ImagePastFile"},
    {CdImageOutcome::ImageOverCatalog, "ImageOverCatalog"},
    {CdImageOutcome::DiskNoSignature, "DiskNoSignature"},
    {CdImageOutcome::DiskNoPartition, "DiskNoPartition"},
    {CdImageOutcome::DiskPartitionPastFile, "DiskPartitionPastFile"},
    {CdImageOutcome::DiskTooLarge, "DiskTooLarge"},
};

}  // namespace

CdImageOutcome CopyCdBootImage(CdImageSource& iso, const CdBootImage& image, CdImageSink& sink) {
    if (image.outcome != CdImageOutcome::Found) return image.outcome;
    const std::uint64_t size = iso.Size();
    if (image.offset > size || image.bytes > size - image.offset) return CdImageOutcome::ImagePastFile;
    std::vector<unsigned char> piece(static_cast<std::size_t>(std::min(kCopyPiece, image.bytes)));
    for (std::uint64_t done = 0; done < image.bytes;) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), image.bytes - done));
        if (!iso.Read(image.offset + done, length, piece.data())) return CdImageOutcome::ReadFailed;
        if (!sink.Write(piece.data(), length)) return CdImageOutcome::WriteFailed;
        done += length;
    }
    return CdImageOutcome::Copied;
}

const char* CdImageOutcomeName(CdImageOutcome outcome) {
    for (const OutcomeName& entry : kNames)
        if (entry.outcome == outcome) return entry.name;
    return "?";
}
