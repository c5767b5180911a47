/*
 * Joins the CD image parser to files on disk: a path is opened as a FileReader, which serves as
 * the source, and a FileWriter takes the copy. Each function opens its own reader and shares no
 * state with the others. Finding comes before copying, since the copy needs the offset and length
 * that FindCdBootImage gives.
 */
#include "CdImageFile.h"

#include <windows.h>

#include "CdImageLayout.h"
#include "FileStreams.h"
#include "ImageKind.h"
#include "Texts.h"

bool IsCdImageFile(const std::wstring& path) {
    FileReader iso(path);
    unsigned char head[8] = {};
    // Sector 16 has to be there whole, so a file under 17 * 2048 = 34816 bytes is turned away
    // unread.
    if (!iso.IsOpen() || iso.Size() < (cd_layout::PRIMARY_DESCRIPTOR_SECTOR + 1) * cd_layout::SECTOR_BYTES) return false;
    if (!iso.Read(cd_layout::PRIMARY_DESCRIPTOR_SECTOR * cd_layout::SECTOR_BYTES, sizeof head, head)) return false;
    return head[cd_layout::DESCRIPTOR_TYPE_AT] == cd_layout::TYPE_PRIMARY &&
           std::string(reinterpret_cast<const char*>(head + cd_layout::DESCRIPTOR_ID_AT), 5) == cd_layout::DESCRIPTOR_ID;
}

CdBootImage FindCdBootImageInFile(const std::wstring& path, unsigned char* head) {
    FileReader iso(path);
    if (!iso.IsOpen()) return CdBootImage{CdImageOutcome::ReadFailed};
    CdBootImage image = FindCdBootImage(iso);
    // A found image is longer than a sector: its first one lies in the file.
    if (image.outcome == CdImageOutcome::Found && head != nullptr &&
        !iso.Read(image.offset, IMAGE_FIRST_SECTOR_BYTES, head))
        return CdBootImage{CdImageOutcome::ReadFailed};
    return image;
}

std::wstring CopyCdBootImageFile(const std::wstring& isoPath, const std::wstring& copy) {
    FileReader iso(isoPath);
    if (!iso.IsOpen()) return SystemErrorText(GetLastError());
    CdBootImage image = FindCdBootImage(iso);
    if (image.outcome != CdImageOutcome::Found) return ReasonOfCopy(image.outcome, 0);
    FileWriter sink(copy);
    if (!sink.IsOpen()) return SystemErrorText(GetLastError());
    CdImageOutcome copied = CopyCdBootImage(iso, image, sink);
    // A hard-disk image ends at its last partition; the rest, up to the length
    // DiskImageBytesToInstall gives, is written as zeros. A floppy gets none.
    const std::uint64_t tail =
        image.kind == CdImageKind::HardDisk ? DiskImageBytesToInstall(image.bytes) - image.bytes : 0;
    if (copied == CdImageOutcome::Copied && !sink.WriteZeros(tail)) copied = CdImageOutcome::WriteFailed;
    // Taken before Close and DeleteFileW, which may overwrite the last error.
    DWORD error = copied == CdImageOutcome::Copied ? 0 : GetLastError();
    sink.Close();
    if (copied == CdImageOutcome::Copied) return L"";
    DeleteFileW(copy.c_str());
    return ReasonOfCopy(copied, error);
}
