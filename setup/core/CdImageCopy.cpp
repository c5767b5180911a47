// The copy of a CD's boot image (or any range of a file) into its sink,
// and the outcomes' names.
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
// Searched by value, so the order of the rows is free; an outcome without a row is named "?".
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

// A refused image hands its own cause back with the sink untouched, so one outcome covers both
// finding and copying.
CdImageOutcome CopyCdBootImage(CdImageSource& iso, const CdBootImage& image, CdImageSink& sink) {
    if (image.outcome != CdImageOutcome::Found) return image.outcome;
    return CopyImageBytes(iso, image.offset, image.bytes, sink);
}

CdImageOutcome CopyImageBytes(CdImageSource& source, std::uint64_t offset, std::uint64_t bytes, CdImageSink& sink) {
    const std::uint64_t size = source.Size();
    // Compared by subtraction because offset + bytes could wrap: offset 10 with bytes 2^64 - 5
    // would sum to 5 and pass for a range inside the file.
    if (offset > size || bytes > size - offset) return CdImageOutcome::ImagePastFile;
    // A short range gets a buffer of its own size; for 0 bytes it is empty, the loop does not run
    // and the result is Copied.
    std::vector<unsigned char> piece(static_cast<std::size_t>(std::min(kCopyPiece, bytes)));
    for (std::uint64_t done = 0; done < bytes;) {
        // The last piece carries the remainder: 1474560 bytes go as 1048576 and then 425984.
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), bytes - done));
        if (!source.Read(offset + done, length, piece.data())) return CdImageOutcome::ReadFailed;
        // Pieces already written stay in the sink on a failure, so its owner has to discard them,
        // as CopyCdBootImageFile does by deleting its file.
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
