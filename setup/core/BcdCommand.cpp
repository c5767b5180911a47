/*
 * Builds command lines that Windows argument parsing splits back into the same arguments, and
 * finds the bcdedit.exe this process can start. CommandLineOf quotes the program itself and leaves
 * each argument to QuoteArgument.
 */
#include "BcdCommand.h"

#include <windows.h>

std::wstring QuoteArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    // Backslashes are held back until the next character shows whether they need doubling: in a\"b
    // one is pending at the quote, so 1 * 2 + 1 = 3 are written before it.
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only before a quote.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

std::wstring CommandLineOf(const std::wstring& program, const std::vector<std::wstring>& arguments) {
    // A program path holds no quote; quoted whole, its blanks stay in it.
    std::wstring line = L"\"" + program + L"\"";
    for (const std::wstring& argument : arguments) line += L" " + QuoteArgument(argument);
    return line;
}

std::wstring BcdeditPath() {
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    // Looked up at run time, so that a kernel32 without the function simply leads to the System32
    // path.
    auto isWow64 = reinterpret_cast<IsWow64ProcessFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "IsWow64Process")));
    BOOL wow64 = FALSE;
    if (isWow64 != nullptr && isWow64(GetCurrentProcess(), &wow64) && wow64)
        return std::wstring(windows) + L"\\Sysnative\\bcdedit.exe";
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    return std::wstring(system) + L"\\bcdedit.exe";
}
