// The names and the command line of one install, and the image copy.
#pragma once

#include <string>
#include <vector>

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

// CopyImage: image file, copy path -> the copy in place (a CD image's boot
// image; any other file whole, 1 MB at a time), an earlier file of that
// name deleted first. An image that already is the copy is left as it is.
// Failure value: ok false with the reason, no part of a copy left.
CopyResult CopyImage(const std::wstring& imageFile, const std::wstring& imageCopy);

// The files of one install in the save folder: the image copy, and the
// boot record and loader named after the copy's short name.
struct InstallPlace {
    std::wstring imageCopy;   // short path
    std::wstring bootRecord;  // ".bin", short path
    std::wstring loader;      // ".dsk", short path
};

// PlaceOfCopy: an existing image copy -> its place (short paths).
InstallPlace PlaceOfCopy(const std::wstring& imageCopy);

// IsInstalledCopy: image copy path -> whether a boot record lies beside it
// under its short name: an earlier install of these names, which a new one
// must keep bootable until it has succeeded.
bool IsInstalledCopy(const std::wstring& imageCopy);

// WorkingCopyPath: image copy path -> the name an install that replaces an
// earlier one builds its files under, beside it: "NAME.quorvex-new.img".
std::wstring WorkingCopyPath(const std::wstring& imageCopy);

// The files a run made, deleted again when the run fails.
class WrittenFiles {
public:
    void Add(const std::wstring& path) { paths_.push_back(path); }
    bool Empty() const { return paths_.empty(); }
    // RemoveAll: -> the files that could not be deleted, one a line ("" when
    // all are gone); the list empty afterwards.
    std::wstring RemoveAll();

private:
    std::vector<std::wstring> paths_;
};

struct Replacement {
    bool bootRecordWritten = false;  // the earlier menu line now boots the new install
    std::wstring problem;            // what failed ("" when all went in place)
};

// ReplaceWithWorkingFiles: the working place (proved by the configurator),
// the earlier install's place and its image copy's long name -> the
// earlier boot record holding the new one's bytes, the new loader and
// image copy under the earlier names, the working boot record and the
// earlier loader and copy gone. The boot record is written first, in
// place, so that the menu line boots the old install until then and the
// new one after; the loader and the copy keep their sectors when renamed.
// Failure value: the problem; bootRecordWritten false leaves the earlier
// install untouched.
Replacement ReplaceWithWorkingFiles(const InstallPlace& working, const InstallPlace& earlier,
                                    const std::wstring& earlierCopyLongName);
