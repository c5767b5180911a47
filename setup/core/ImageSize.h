// Which files the setup takes as floppy images: those of the size of one of
// the floppy formats the loader emulates (boot/floppy_formats.def), the
// table the configurator checks the image against too.
#pragma once

#include <string>

// IsFloppyImageSize: a size in bytes -> whether an image of that size is one
// of the floppy formats. Failure value: false (also for -1, no file).
bool IsFloppyImageSize(long size);

// IsFloppyImageFile: path -> whether the file there has such a size.
// Failure value: false (missing, or locked against shared reading).
bool IsFloppyImageFile(const std::wstring& path);

// CheckImageFile: path of an existing file -> returns when the setup takes
// it: a floppy image of such a size, or a CD image (recognised by its
// content) whose default boot entry emulates a floppy of such a size.
// Raises the refusal: not an image, a CD without emulation, a CD starting a
// hard-disk image, or the cause that kept its boot image from being read.
void CheckImageFile(const std::wstring& path);
