#include "BootMenuFile.h"

#include <windows.h>

#include "AppUtils.h"
#include "ProfileText.h"
#include "Texts.h"

MenuTextCheck CheckMenuText(const std::wstring& text, std::wstring* offending) {
    if (text.empty()) return MenuTextCheck::Empty;
    if (text.find_first_of(L"\"\r\n") != std::wstring::npos) return MenuTextCheck::BreaksLine;
    std::wstring lost;
    for (wchar_t c : text) {
        bool exact = false;
        ToAnsi(std::wstring(1, c), &exact);
        if (!exact && lost.find(c) == std::wstring::npos) lost += c;
    }
    // Characters outside the basic plane come as surrogate pairs, which no
    // ANSI code page holds: the whole text is tested as well.
    bool exact = false;
    ToAnsi(text, &exact);
    if (lost.empty() && !exact) lost = text;
    if (lost.empty()) return MenuTextCheck::Ok;
    if (offending != nullptr) *offending = lost;
    return MenuTextCheck::NotAnsi;
}

std::string ToAnsi(const std::wstring& text, bool* exact) {
    *exact = true;
    if (text.empty()) return "";
    BOOL usedDefault = FALSE;
    int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                                     nullptr, 0, nullptr, &usedDefault);
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), bytes.data(), length,
                        nullptr, &usedDefault);
    // Best-fit mappings aside, the text must come back unchanged.
    if (usedDefault || length == 0 || FromAnsi(bytes) != text) *exact = false;
    return bytes;
}

namespace {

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
    CloseHandle(file);
    return ok;
}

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

std::string NewMenuText(std::string text, const std::string& key, const std::string& menuText) {
    std::optional<std::string> timeout = ProfileValue(text, "boot loader", "timeout");
    if (!timeout || ProfileInteger(*timeout) == 0) text = WithProfileKey(text, "boot loader", "timeout", "30");
    return WithProfileKey(text, "operating systems", key, "\"" + menuText + "\"");
}

}  // namespace

BootMenuWrite WriteBootMenuEntry(const std::wstring& bootFile, const std::string& key, const std::string& menuText) {
    BootMenuWrite result;
    DWORD attributes = GetFileAttributesW(bootFile.c_str());
    std::string text;
    if (attributes == INVALID_FILE_ATTRIBUTES || !ReadWholeFile(bootFile, &text)) {
        result.reason = SystemErrorText(GetLastError());
        return result;
    }

    // The new text goes beside the file, so that the move is a rename on one
    // volume: the boot menu is never seen cut short.
    const std::wstring fresh = bootFile + L".quorvex-new";
    ForceDeleteFile(fresh);
    if (!WriteNewFile(fresh, NewMenuText(text, key, menuText))) {
        result.reason = SystemErrorText(GetLastError());
        ForceDeleteFile(fresh);
        return result;
    }
    // A read-only file cannot be replaced: clear its attributes for the move
    // and put them back whatever happens.
    SetFileAttributesW(bootFile.c_str(), FILE_ATTRIBUTE_ARCHIVE);
    bool moved = MoveFileExW(fresh.c_str(), bootFile.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    DWORD moveError = GetLastError();
    if (!moved) ForceDeleteFile(fresh);
    bool kept = SetFileAttributesChecked(bootFile, attributes);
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
