/*
 * Names the files of an install, copies the image into place and moves a finished working set over
 * an earlier install. The image copy has to exist first, because the boot record and loader take
 * their names from its short path. An install that replaces another builds its set under the
 * working name; ReplaceWithWorkingFiles then overwrites the earlier boot record and moves the
 * loader and the image copy over the old ones. Failures are handed back as text in the results,
 * and WrittenFiles keeps the list of what a failed run has to delete.
 */
#include "InstallFiles.h"

#include <windows.h>

#include "CdImageFile.h"
#include "FileStreams.h"
#include "Files.h"
#include "Texts.h"
#include "WholeFile.h"

std::wstring ConfiguratorCommandLine(const std::wstring& configurator, const std::wstring& bootRecord,
                                     const std::wstring& loader, const std::wstring& imageCopy) {
    return FormatText(L"\"%s\" -1 \"%s\" -2 \"%s\" -i \"%s\"", {configurator, bootRecord, loader, imageCopy});
}

std::wstring ImageCopyPath(const std::wstring& imageFile, const std::wstring& saveFolder) {
    return ChangeExtension(JoinPath(saveFolder, FileNameOf(imageFile)), L".img");
}

namespace {

bool IdentityOf(const std::wstring& path, BY_HANDLE_FILE_INFORMATION* info) {
    // Asking for neither read nor write access lets the identity be queried even while another
    // program holds the file open.
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(file, info) != 0;
    CloseHandle(file);
    return ok;
}

// Each step that fails falls back to the best path so far: the one given, then the full one. A
// returned length of the buffer's size or more means that the buffer was too small.
std::wstring FullPathOf(const std::wstring& path) {
    wchar_t full[MAX_PATH * 4];
    DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 4, full, nullptr);
    if (length == 0 || length >= MAX_PATH * 4) return path;
    wchar_t longer[MAX_PATH * 4];
    DWORD longLength = GetLongPathNameW(full, longer, MAX_PATH * 4);
    if (longLength == 0 || longLength >= MAX_PATH * 4) return full;
    return longer;
}

}  // namespace

bool SameFile(const std::wstring& a, const std::wstring& b) {
    BY_HANDLE_FILE_INFORMATION first{}, second{};
    if (!IdentityOf(a, &first) || !IdentityOf(b, &second)) return false;
    // An index is unique only within its volume, so the serial numbers have to match as well. Zero
    // in both halves counts as having no index.
    if (first.nFileIndexHigh != 0 || first.nFileIndexLow != 0)
        return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
               first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
    // Without file indexes the full long names decide.
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, FullPathOf(a).c_str(), -1, FullPathOf(b).c_str(), -1) ==
           CSTR_EQUAL;
}

CopyResult CopyImage(const std::wstring& imageFile, const std::wstring& imageCopy) {
    CopyResult result;
    // This has to come before the delete below, which would otherwise destroy the source when the
    // image already lies at the copy's path.
    if (SameFile(imageFile, imageCopy)) {
        result.ok = result.skipped = true;
        return result;
    }
    ForceDeleteFile(imageCopy);
    // A CD image gives its boot image, never its own bytes.
    if (IsCdImageFile(imageFile)) {
        result.reason = CopyCdBootImageFile(imageFile, imageCopy);
        result.ok = result.reason.empty();
        return result;
    }
    result.reason = CopyFileInPieces(imageFile, imageCopy);
    result.ok = result.reason.empty();
    return result;
}

InstallPlace PlaceOfCopy(const std::wstring& imageCopy) {
    InstallPlace place;
    place.imageCopy = ShortPathOf(imageCopy);
    // The names come from the short path: a copy whose short name is MYLONG~1.IMG gets
    // MYLONG~1.bin and MYLONG~1.dsk, whatever its long name.
    place.bootRecord = ShortPathOf(ChangeExtension(place.imageCopy, L".bin"));
    place.loader = ShortPathOf(ChangeExtension(place.imageCopy, L".dsk"));
    return place;
}

bool IsInstalledCopy(const std::wstring& imageCopy) {
    return IsExistingFile(imageCopy) && IsExistingFile(ChangeExtension(ShortPathOf(imageCopy), L".bin"));
}

// The part before ".img" differs from the earlier copy's, which keeps the boot record and loader
// named after it apart from the earlier ones.
std::wstring WorkingCopyPath(const std::wstring& imageCopy) { return ChangeExtension(imageCopy, L".quorvex-new.img"); }

std::wstring WrittenFiles::RemoveAll() {
    std::wstring left;
    for (const std::wstring& path : paths_)
        if (!ForceDeleteFile(path)) left += (left.empty() ? L"" : L"\r\n") + path;
    paths_.clear();
    return left;
}

namespace {

// The boot record's bytes written into the file in place: the file, its
// name and its short name stay what the menu line names.
bool OverwriteInPlace(const std::wstring& target, const std::string& bytes, std::wstring* reason) {
    // The attributes are remembered and then cleared, because a read-only file can't be opened for
    // writing; they are put back whether the write succeeds or not.
    DWORD attributes = GetFileAttributesW(target.c_str());
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = file != INVALID_HANDLE_VALUE;
    DWORD written = 0;
    // SetEndOfFile cuts off what a longer earlier boot record held past the new bytes, and the
    // flush sends them to the disk before the caller goes on to the other files.
    ok = ok && WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size() && SetEndOfFile(file) && FlushFileBuffers(file);
    // Read before CloseHandle, which could change the last error.
    if (!ok) *reason = SystemErrorText(GetLastError());
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesChecked(target, attributes);
    return ok;
}

// A working file moved over the earlier one of its kind; "" or what failed.
std::wstring MoveOver(const std::wstring& from, const std::wstring& to) {
    // MoveFileW does not replace an existing file, so the earlier one has to go first.
    if (!ForceDeleteFile(to)) return to + L": " + SystemErrorText(GetLastError());
    DWORD attributes = GetFileAttributesW(from.c_str());
    SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!MoveFileW(from.c_str(), to.c_str())) return from + L": " + SystemErrorText(GetLastError());
    if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesChecked(to, attributes);
    return L"";
}

}  // namespace

Replacement ReplaceWithWorkingFiles(const InstallPlace& working, const InstallPlace& earlier,
                                    const std::wstring& earlierCopyLongName) {
    Replacement result;
    std::string bytes;
    // Read whole before the earlier boot record is touched, so a failure here leaves the earlier
    // install as it was.
    if (!ReadWholeFile(working.bootRecord, &bytes)) {
        result.problem = working.bootRecord + L": " + SystemErrorText(GetLastError());
        return result;
    }
    std::wstring reason;
    if (!OverwriteInPlace(earlier.bootRecord, bytes, &reason)) {
        result.problem = earlier.bootRecord + L": " + reason;
        return result;
    }
    // From here on the earlier boot record holds the new bytes, so problems are collected, one a
    // line, instead of ending the work: a loader that can't be moved does not keep the image copy
    // from being moved.
    result.bootRecordWritten = true;
    std::wstring problems;
    auto note = [&](const std::wstring& problem) {
        if (!problem.empty()) problems += (problems.empty() ? L"" : L"\r\n") + problem;
    };
    if (!ForceDeleteFile(working.bootRecord)) note(working.bootRecord);
    note(MoveOver(working.loader, earlier.loader));
    // The target is the long name, since a move to the short one would make that the copy's only
    // name.
    note(MoveOver(working.imageCopy, earlierCopyLongName));
    result.problem = problems;
    return result;
}
