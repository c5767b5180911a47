#include "ImageSize.h"

#include "CdImageFile.h"
#include "Errors.h"
#include "FileStreams.h"
#include "ImageKind.h"
#include "Texts.h"
#include "floppy_formats.h"
#include "resource.h"

namespace {

// The cause each refusal of a file names after its path.
struct RefusalText {
    ImageRefusal refusal;
    unsigned text;
};
constexpr RefusalText kRefusals[] = {
    {ImageRefusal::Size, IDS_IMAGE_SIZE_NONE},
    {ImageRefusal::PartSector, IDS_IMAGE_PART_SECTOR},
    {ImageRefusal::NoSignature, IDS_IMAGE_NO_MBR},
    {ImageRefusal::NoPartition, IDS_IMAGE_NO_PARTITION},
    {ImageRefusal::PartitionPastEnd, IDS_IMAGE_PARTITION_PAST_END},
};

// The result view's line for each kind; 0 for none.
struct InstalledText {
    InstalledImage kind;
    unsigned text;
};
constexpr InstalledText kInstalled[] = {
    {InstalledImage::Floppy, 0},
    {InstalledImage::HardDisk, IDS_DISK_INSTALLED},
    {InstalledImage::CdFloppy, IDS_CD_FLOPPY_INSTALLED},
    {InstalledImage::CdHardDisk, IDS_CD_DISK_INSTALLED},
};

// RaiseNotAnImage: path, size, the rule it fails -> does not return.
[[noreturn]] void RaiseNotAnImage(const std::wstring& path, std::uint64_t size, ImageRefusal refusal) {
    unsigned cause = IDS_IMAGE_SIZE_NONE;
    for (const RefusalText& entry : kRefusals)
        if (entry.refusal == refusal) cause = entry.text;
    RaiseText(IDS_NOT_AN_IMAGE, {path, FormatText(LoadText(cause), {GroupedDigits(size)})});
}

// CheckPlainImage: path of a file that is no CD image -> Floppy or HardDisk.
// Raises the refusal naming its size (an unreadable file counts as empty).
InstalledImage CheckPlainImage(const std::wstring& path) {
    FileReader file(path);
    unsigned char head[IMAGE_FIRST_SECTOR_BYTES] = {};
    const std::uint64_t size = file.Size();
    const std::size_t length = size < sizeof head ? static_cast<std::size_t>(size) : sizeof head;
    const bool read = length > 0 && file.Read(0, length, head);
    const ImageKindCheck check = KindOfImage(size, head, read ? length : 0);
    if (check.kind == ImageKind::Refused) RaiseNotAnImage(path, size, check.refusal);
    return check.kind == ImageKind::Floppy ? InstalledImage::Floppy : InstalledImage::HardDisk;
}

// CheckCdImage: path of a CD image -> CdFloppy or CdHardDisk. Raises the
// refusal of a CD without emulation, a damaged one, or one whose disk the
// loader does not take.
InstalledImage CheckCdImage(const std::wstring& path) {
    unsigned char head[IMAGE_FIRST_SECTOR_BYTES] = {};
    CdBootImage image = FindCdBootImageInFile(path, head);
    if (image.outcome == CdImageOutcome::NoEmulation) RaiseText(IDS_CD_NO_EMULATION, {path});
    if (image.outcome != CdImageOutcome::Found) {
        std::string cause = CdImageOutcomeName(image.outcome);
        RaiseText(IDS_CD_UNREADABLE, {path, std::wstring(cause.begin(), cause.end())});
    }
    // Its floppy sizes are the formats' by the reader's own table.
    if (image.kind == CdImageKind::Floppy) return InstalledImage::CdFloppy;
    const std::uint64_t bytes = DiskImageBytesToInstall(image.bytes);
    if (KindOfImage(bytes, head, sizeof head).kind != ImageKind::HardDisk)
        RaiseText(IDS_CD_DISK_REFUSED, {path, GroupedDigits(image.bytes)});
    return InstalledImage::CdHardDisk;
}

}  // namespace

bool IsFloppyImageSize(long long size) {
    return size > 0 && floppy::format_of_size(static_cast<unsigned long long>(size)) != nullptr;
}

bool IsFloppyImageFile(const std::wstring& path) {
    FileReader file(path);
    return file.IsOpen() && IsFloppyImageSize(static_cast<long long>(file.Size()));
}

InstalledImage CheckImageFile(const std::wstring& path) {
    return IsCdImageFile(path) ? CheckCdImage(path) : CheckPlainImage(path);
}

std::wstring InstalledImageLine(InstalledImage kind, const std::wstring& path) {
    for (const InstalledText& entry : kInstalled)
        if (entry.kind == kind && entry.text != 0) return FormatText(LoadText(entry.text), {path});
    return L"";
}
