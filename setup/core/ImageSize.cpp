#include "ImageSize.h"

#include "CdImageFile.h"
#include "Errors.h"
#include "Files.h"
#include "resource.h"
#include "floppy_formats.h"

bool IsFloppyImageSize(long size) {
    return size > 0 && floppy::format_of_size(static_cast<unsigned long>(size)) != nullptr;
}

bool IsFloppyImageFile(const std::wstring& path) { return IsFloppyImageSize(FileSizeOf(path)); }

void CheckImageFile(const std::wstring& path) {
    if (!IsCdImageFile(path)) {
        if (!IsFloppyImageFile(path)) RaiseText(IDS_NOT_AN_IMAGE, {path});
        return;
    }
    CdBootImage image = FindCdBootImageInFile(path);
    if (image.outcome == CdImageOutcome::NoEmulation) RaiseText(IDS_CD_NO_EMULATION, {path});
    if (image.outcome != CdImageOutcome::Found) {
        std::string cause = CdImageOutcomeName(image.outcome);
        RaiseText(IDS_CD_UNREADABLE, {path, std::wstring(cause.begin(), cause.end())});
    }
    if (image.kind == CdImageKind::HardDisk) RaiseText(IDS_CD_HARD_DISK, {path});
    if (image.bytes > 0x7FFFFFFF || !IsFloppyImageSize(static_cast<long>(image.bytes)))
        RaiseText(IDS_NOT_AN_IMAGE, {path});
}
