// Which files the setup takes as images (the picker, a drop and Apply
// put them to the same test): floppy images by the size of one of the
// floppy formats the loader emulates, hard-disk images by their master
// boot record (ImageKind.h, the rule the configurator checks too), and CD
// images by the floppy or hard-disk image their boot catalog names.
#pragma once

#include <string>

// What an install puts into the save folder as its image.
enum class InstalledImage { Floppy, HardDisk, CdFloppy, CdHardDisk };

// IsFloppyImageSize: a size in bytes -> whether an image of that size is one
// of the floppy formats. Failure value: false (also for -1, no file).
bool IsFloppyImageSize(long long size);

// IsFloppyImageFile: path -> whether the file there has such a size.
// Failure value: false (missing, or locked against shared reading).
bool IsFloppyImageFile(const std::wstring& path);

// CheckImageFile: path of an existing file -> what the setup installs from
// it: a floppy image, a hard-disk image, or a CD image (recognised by its
// content) whose default boot entry emulates either. Raises the refusal:
// not an image (naming the size and the rule it fails, and what is taken),
// a CD without emulation, a CD whose hard-disk image is of a size the
// loader does not take, or the cause that kept its boot image from being
// read.
InstalledImage CheckImageFile(const std::wstring& path);

// InstalledImageLine: what was installed, the image file's path -> the
// result view's line saying so ("" for a floppy image, which needs none).
std::wstring InstalledImageLine(InstalledImage kind, const std::wstring& path);
