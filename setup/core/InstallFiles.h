// The names and the command line of one install, and the image copy.
#pragma once

#include <string>

// The configurator's exit code when it has patched the boot record and the
// loader; every other code is a failed install.
inline constexpr unsigned long CONFIGURATOR_SUCCESS = 1;

// ConfiguratorCommandLine: configurator, boot record, loader and image copy
// paths -> "%s -1 %s -2 %s -i %s" with each path in double quotes: where a
// volume has no 8.3 names the short path is the long one, blanks included.
std::wstring ConfiguratorCommandLine(const std::wstring& configurator, const std::wstring& bootRecord,
                                     const std::wstring& loader, const std::wstring& imageCopy);

// ImageCopyPath: image file, save folder -> save folder\name of the image
// with the extension ".img".
std::wstring ImageCopyPath(const std::wstring& imageFile, const std::wstring& saveFolder);

// SameFile: two paths -> true when both name one existing file (the same
// volume and file index). Failure value: false.
bool SameFile(const std::wstring& a, const std::wstring& b);

struct CopyResult {
    bool ok = false;
    bool skipped = false;  // the image already is its copy
    std::wstring reason;   // the system's text when not ok
};

// CopyImage: image file, copy path -> the copy in place, an earlier file of
// that name deleted first. An image that already is the copy is left as it
// is. Failure value: ok false with the reason.
CopyResult CopyImage(const std::wstring& imageFile, const std::wstring& imageCopy);
