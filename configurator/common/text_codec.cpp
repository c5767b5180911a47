/*
 * Converts text between UTF-8 and UTF-16 through the Windows calls, and fetches the system's error
 * texts by way of narrow. Each conversion runs twice, first to learn the length and then to fill a
 * string of just that size. On other platforms nothing here is compiled.
 */
#include "text_codec.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
std::wstring widen(const std::string& utf8) {
    // The call treats a length of 0 as an error, so empty text is answered before it.
    if (utf8.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string narrow(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
    return utf8;
}

std::string system_message(unsigned long error) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence
    // the cast; LocalFree has to give it back.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                       FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (n != 0 && text != nullptr) out = narrow(std::wstring(text, n));
    if (text != nullptr) LocalFree(text);
    // "Access is denied.\r\n" becomes "Access is denied", ready to stand inside a longer line.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    if (out.empty()) {
        char code[32];
        std::snprintf(code, sizeof code, "system error %lu", error);
        out = code;
    }
    return out;
}

#endif
