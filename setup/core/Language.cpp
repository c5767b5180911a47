/*
 * Settles the language of the run and maps it to what depends on it: resource ids, help file names
 * and fonts. ChosenLanguage gathers the environment variable and the user's UI language and lets
 * LanguageFor decide. The other functions take the language as an argument and keep no state.
 */
#include "Language.h"

#include <cwchar>

UiLanguage LanguageFor(LANGID userUiLanguage, const std::wstring& forced) {
    if (_wcsicmp(forced.c_str(), L"zh") == 0) return UiLanguage::Chinese;
    if (_wcsicmp(forced.c_str(), L"en") == 0) return UiLanguage::English;
    return PRIMARYLANGID(userUiLanguage) == LANG_CHINESE ? UiLanguage::Chinese : UiLanguage::English;
}

UiLanguage ChosenLanguage() {
    static const UiLanguage chosen = [] {
        wchar_t forced[8] = {};
        // The returned length is 0 when the variable is unset, and 8 or more when the value does
        // not fit with its terminator. Such a long value is treated as empty.
        DWORD length = GetEnvironmentVariableW(LANGUAGE_VARIABLE, forced, 8);
        return LanguageFor(GetUserDefaultUILanguage(), length < 8 ? std::wstring(forced, length) : L"");
    }();
    return chosen;
}

LANGID ResourceLanguage(UiLanguage language) {
    return language == UiLanguage::Chinese ? MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED)
                                           : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
}

const void* LanguageResource(LPCWSTR type, LPCWSTR name, UiLanguage language) {
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceExW(self, type, name, ResourceLanguage(language));
    // The argument order differs: FindResourceExW takes the type first, FindResourceW the name.
    if (found == nullptr) found = FindResourceW(self, name, type);
    if (found == nullptr) return nullptr;
    HGLOBAL loaded = LoadResource(self, found);
    return loaded != nullptr ? LockResource(loaded) : nullptr;
}

std::wstring HelpFileSuffix(UiLanguage language) {
    return language == UiLanguage::Chinese ? L".chm" : L"-en.chm";
}

std::vector<std::wstring> HelpFilesFor(const std::wstring& program, UiLanguage language) {
    std::wstring suffix = HelpFileSuffix(language);
    size_t slash = program.find_last_of(L"\\/:");
    std::wstring folder = slash == std::wstring::npos ? L"" : program.substr(0, slash + 1);
    size_t dot = program.find_last_of(L'.');
    // A dot before the last slash belongs to a folder: "C:\v1.2\setup" gets the suffix appended,
    // while "C:\T\setup.exe" becomes "C:\T\setup-en.chm" in English.
    std::wstring own = dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)
                           ? program + suffix : program.substr(0, dot) + suffix;
    return {own, folder + L"Quorvex" + suffix};
}

LanguageFont WindowFont(UiLanguage language) {
    return language == UiLanguage::Chinese ? LanguageFont{L"宋体", GB2312_CHARSET}
                                           : LanguageFont{L"Tahoma", DEFAULT_CHARSET};
}

LanguageFont FixedFont(UiLanguage language) {
    // The casts are needed because a choice made at run time has type int, which braces won't
    // narrow to BYTE.
    return LanguageFont{L"Fixedsys", language == UiLanguage::Chinese ? BYTE(GB2312_CHARSET) : BYTE(DEFAULT_CHARSET)};
}
