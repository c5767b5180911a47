/*
 * Checks a menu text against what one quoted BOOT.ini line can carry, and rewrites the file with
 * the new entry. CheckMenuText relies on CharactersOutsideAnsi, which tries each character through
 * ToAnsi. WriteBootMenuEntry makes no check of its own and takes bytes already converted, so the
 * text has to pass CheckMenuText and ToAnsi beforehand. The new content is built whole in memory
 * before ReplaceWholeFile puts it in place.
 */
#include "BootMenuFile.h"

#include <windows.h>


#include "ProfileText.h"
#include "Texts.h"
#include "WholeFile.h"

// The first fault wins: a text with both a quote and an unmappable character gives BreaksLine and
// leaves offending untouched.
MenuTextCheck CheckMenuText(const std::wstring& text, std::wstring* offending) {
    if (text.empty()) return MenuTextCheck::Empty;
    if (text.find_first_of(L"\"\r\n") != std::wstring::npos) return MenuTextCheck::BreaksLine;
    std::wstring lost = CharactersOutsideAnsi(text);
    if (lost.empty()) return MenuTextCheck::Ok;
    if (offending != nullptr) *offending = lost;
    return MenuTextCheck::NotAnsi;
}

std::wstring CharactersOutsideAnsi(const std::wstring& text) {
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
    return lost;
}

std::string ToAnsi(const std::wstring& text, bool* exact) {
    *exact = true;
    // WideCharToMultiByte treats a source length of 0 as an error, so empty text is answered here
    // and counts as exact.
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

std::string NewMenuText(std::string text, const std::string& key, const std::string& menuText) {
    std::optional<std::string> timeout = ProfileValue(text, "boot loader", "timeout");
    // A missing timeout gets 30 just as a 0 does; another value, say 5, stays.
    if (!timeout || ProfileInteger(*timeout) == 0) text = WithProfileKey(text, "boot loader", "timeout", "30");
    return WithProfileKey(text, "operating systems", key, "\"" + menuText + "\"");
}

}  // namespace

BootMenuWrite WriteBootMenuEntry(const std::wstring& bootFile, const std::string& key, const std::string& menuText) {
    std::string text;
    if (!ReadWholeFile(bootFile, &text)) return BootMenuWrite{false, SystemErrorText(GetLastError())};
    return ReplaceWholeFile(bootFile, NewMenuText(text, key, menuText));
}
