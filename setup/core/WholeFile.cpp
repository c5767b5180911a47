#include "WholeFile.h"

#include <windows.h>

#include "Files.h"
#include "Texts.h"

bool ReadWholeFile(const std::wstring& path, std::string* bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    char chunk[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        bytes->append(chunk, got);
    }
    DWORD code = GetLastError();
    CloseHandle(file);
    SetLastError(code);
    return ok;
}

namespace {

// Writes the bytes to a new file and flushes them to the disk.
bool WriteNewFile(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size() && FlushFileBuffers(file);
    DWORD code = GetLastError();
    CloseHandle(file);
    SetLastError(code);
    return ok;
}

}  // namespace

FileWrite ReplaceWholeFile(const std::wstring& path, const std::string& bytes) {
    FileWrite result;
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        result.reason = SystemErrorText(GetLastError());
        return result;
    }
    // The new text goes beside the file, so that the move is a rename on one
    // volume: the file is never seen cut short.
    const std::wstring fresh = path + L".quorvex-new";
    ForceDeleteFile(fresh);
    if (!WriteNewFile(fresh, bytes)) {
        result.reason = SystemErrorText(GetLastError());
        ForceDeleteFile(fresh);
        return result;
    }
    // A read-only file cannot be replaced: clear its attributes for the move
    // and put them back whatever happens.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_ARCHIVE);
    bool moved = MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    DWORD moveError = GetLastError();
    if (!moved) ForceDeleteFile(fresh);
    bool kept = SetFileAttributesChecked(path, attributes);
    if (!moved) {
        result.reason = SystemErrorText(moveError);
        return result;
    }
    if (!kept) {
        result.reason = SystemErrorText(GetLastError());
        return result;
    }
    result.ok = true;
    return result;
}
