/*
 * Turns string-table entries, ANSI bytes and system error codes into wide text. LoadText picks the
 * language of the run and leaves the lookup to LoadTextIn; FormatText then fills the loaded text
 * in.
 */
#include "Texts.h"

#include <windows.h>

std::wstring LoadTextIn(unsigned id, UiLanguage language) {
    // A string table block holds sixteen texts, each its length in UTF-16
    // units followed by the units themselves; block n holds ids 16(n-1) on.
    const auto* unit = static_cast<const wchar_t*>(
        LanguageResource(RT_STRING, MAKEINTRESOURCEW((id >> 4) + 1), language));
    if (unit == nullptr) return L"";
    // Id 500 lies in block 32 (500 >> 4 is 31, plus 1) behind four texts (500 & 15). An unused id
    // has length 0 and so gives the empty text.
    for (unsigned skip = id & 15; skip > 0; --skip) unit += 1 + static_cast<unsigned short>(*unit);
    return std::wstring(unit + 1, static_cast<unsigned short>(*unit));
}

std::wstring LoadText(unsigned id) { return LoadTextIn(id, ChosenLanguage()); }

std::wstring FormatText(const std::wstring& fmt, std::initializer_list<std::wstring> args) {
    std::wstring out;
    auto next = args.begin();
    for (size_t i = 0; i < fmt.size(); ++i) {
        // A "%" at the end or before another character is copied as it stands; inserted arguments
        // are not searched for placeholders.
        if (fmt[i] == L'%' && i + 1 < fmt.size()) {
            if (fmt[i + 1] == L's') {
                if (next != args.end()) out += *next++;
                ++i;
                continue;
            }
            if (fmt[i + 1] == L'%') {
                out += L'%';
                ++i;
                continue;
            }
        }
        out += fmt[i];
    }
    return out;
}

std::wstring FromAnsi(const std::string& text) {
    if (text.empty()) return L"";
    int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::wstring SystemErrorText(unsigned long code) {
    wchar_t* buffer = nullptr;
    // Without IGNORE_INSERTS a text with placeholders would ask for arguments that are not given.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::wstring text = length != 0 && buffer != nullptr ? std::wstring(buffer, length) : L"";
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    // A code unknown to the system still gives a text, as in "error 5000".
    if (text.empty()) text = L"error " + std::to_wstring(code);
    return text;
}
