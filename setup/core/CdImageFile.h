// A bootable CD image (.iso) on disk: recognised by its content, read
// through the boot image's reader, and its floppy or hard-disk image
// copied into a file.
#pragma once

#include <string>

#include "CdBootImage.h"

// IsCdImageFile: path -> whether the file holds an ISO 9660 primary volume
// descriptor at sector 16, whatever its name. Failure value: false
// (missing, locked, too short).
bool IsCdImageFile(const std::wstring& path);

// FindCdBootImageInFile: path of an .iso, room for the image's first
// sector (IMAGE_FIRST_SECTOR_BYTES) or null -> the default entry's image as
// FindCdBootImage finds it, its first sector in the room. Failure value:
// outcome ReadFailed when the file cannot be opened or read, else the
// reader's cause.
CdBootImage FindCdBootImageInFile(const std::wstring& path, unsigned char* head = nullptr);

// CopyCdBootImageFile: path of an .iso, path of the copy -> "" with the
// default entry's image written as the copy (a file of that name replaced);
// a hard-disk image of a floppy's size gets a zeroed sector more
// (DiskImageBytesToInstall). Failure value: the reason (the system's text,
// or the reader's cause by name); a partial copy is deleted again.
std::wstring CopyCdBootImageFile(const std::wstring& iso, const std::wstring& copy);
