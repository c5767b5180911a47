// The language of the setup's windows, texts and help: Simplified Chinese
// for a user whose Windows speaks Chinese, English for everyone else. The
// resources hold both; every window, menu and text is looked up in the
// chosen one explicitly, because the system's own choice differs between
// Windows XP (the thread locale) and later systems (the UI languages).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

enum class UiLanguage { Chinese, English };

// The environment variable that forces the language for tests and for a
// user who wants the other one: "zh" or "en", in any case (any other
// value is ignored).
inline constexpr wchar_t LANGUAGE_VARIABLE[] = L"QUORVEX_LANGUAGE";

// LanguageFor: the user's UI language and the forcing value (empty when
// unset) -> the language to show. Chinese exactly when forced "zh", or
// when not forced and the UI language's primary language is Chinese (of
// any country: the Chinese texts are the only ones it has).
UiLanguage LanguageFor(LANGID userUiLanguage, const std::wstring& forced);

// ChosenLanguage: -> the language of this run (decided once, at the first
// call, from the variable and GetUserDefaultUILanguage).
UiLanguage ChosenLanguage();

// ResourceLanguage: language -> the language id of its resources
// (Chinese (PRC) or English (US)).
LANGID ResourceLanguage(UiLanguage language);

// LanguageResource: resource type and name, language -> the resource's
// bytes in this program in that language, or in whatever language it has
// when that one is missing. Failure value: nullptr (no such resource).
const void* LanguageResource(LPCWSTR type, LPCWSTR name, UiLanguage language);

// HelpFileSuffix: language -> what replaces the program's ".exe" to name
// its help file (".chm" for Chinese, "-en.chm" for English).
std::wstring HelpFileSuffix(UiLanguage language);

// HelpFilesFor: the program's path, language -> the help files to look for,
// in order: the program's own name with the suffix, then, beside it, the
// name the help file ships under ("Quorvex" with the suffix), so that a
// program saved as "Quorvex (1).exe" still finds its help.
std::vector<std::wstring> HelpFilesFor(const std::wstring& program, UiLanguage language);

// The face and character set of the fonts the windows make for themselves.
struct LanguageFont {
    const wchar_t* face;
    BYTE charset;
};

// WindowFont: language -> the face of its labels ("宋体" in GB2312 for
// Chinese, Tahoma in the system's character set for English).
LanguageFont WindowFont(UiLanguage language);

// FixedFont: language -> the fixed-pitch face of the editor's text
// (Fixedsys, in GB2312 for Chinese, in the system's character set for
// English).
LanguageFont FixedFont(UiLanguage language);
