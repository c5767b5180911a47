#include "ImageSize.h"

#include "Files.h"
#include "floppy_formats.h"

bool IsFloppyImageSize(long size) {
    return size > 0 && floppy::format_of_size(static_cast<unsigned long>(size)) != nullptr;
}

bool IsFloppyImageFile(const std::wstring& path) { return IsFloppyImageSize(FileSizeOf(path)); }
