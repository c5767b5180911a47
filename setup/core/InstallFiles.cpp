#include "InstallFiles.h"

#include <windows.h>

#include "Files.h"
#include "Texts.h"

std::wstring ConfiguratorCommandLine(const std::wstring& configurator, const std::wstring& bootRecord,
                                     const std::wstring& loader, const std::wstring& imageCopy) {
    return FormatText(L"\"%s\" -1 \"%s\" -2 \"%s\" -i \"%s\"", {configurator, bootRecord, loader, imageCopy});
}

std::wstring ImageCopyPath(const std::wstring& imageFile, const std::wstring& saveFolder) {
    return ChangeExtension(JoinPath(saveFolder, FileNameOf(imageFile)), L".img");
}

namespace {

bool IdentityOf(const std::wstring& path, BY_HANDLE_FILE_INFORMATION* info) {
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(file, info) != 0;
    CloseHandle(file);
    return ok;
}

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
    if (first.nFileIndexHigh != 0 || first.nFileIndexLow != 0)
        return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
               first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
    // Without file indexes the full long names decide.
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, FullPathOf(a).c_str(), -1, FullPathOf(b).c_str(), -1) ==
           CSTR_EQUAL;
}

CopyResult CopyImage(const std::wstring& imageFile, const std::wstring& imageCopy) {
    CopyResult result;
    if (SameFile(imageFile, imageCopy)) {
        result.ok = result.skipped = true;
        return result;
    }
    ForceDeleteFile(imageCopy);
    if (!CopyFileW(imageFile.c_str(), imageCopy.c_str(), FALSE)) {
        result.reason = SystemErrorText(GetLastError());
        return result;
    }
    result.ok = true;
    return result;
}
