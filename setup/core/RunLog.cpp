/*
 * Builds a text record of a setup run and appends it to a size-capped UTF-8 log in the common
 * application data folder. RecordText composes the record, and AppendToLog makes the log if
 * needed, reads it whole, lets CappedLog add the record and drop old ones, and replaces the file.
 * The record's first line doubles as the marker by which CappedLog finds where records begin, so
 * the two must keep the same wording.
 */
#include "RunLog.h"

#include <windows.h>

#include <shlobj.h>

#include <cwchar>

#include "BootRoad.h"
#include "Files.h"
#include "Protection.h"
#include "Texts.h"
#include "WholeFile.h"
#include "version.h"
#include "resource.h"

namespace {

// Every record starts with this line's start: the cap drops whole records.
constexpr char RECORD_START[] = "==== Quorvex ";
// Must stay the same text as RECORD_START: this one is written, that one is searched for.
constexpr wchar_t RECORD_START_TEXT[] = L"==== Quorvex ";
constexpr char UTF8_MARK[] = "\xEF\xBB\xBF";

std::string Utf8(const std::wstring& text) {
    // The explicit length keeps a terminating NUL out of the count; empty text gives 0 and so an
    // empty string.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
    return bytes;
}

std::wstring UtcTime() {
    SYSTEMTIME t;
    GetSystemTime(&t);
    wchar_t text[40];
    swprintf(text, 40, L"%04u-%02u-%02u %02u:%02u:%02u UTC", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    return text;
}

// The program's version, as its version resource and about box name it.
std::wstring ProgramVersion() {
    const char* version = QUORVEX_VERSION;
    return std::wstring(version, version + std::char_traits<char>::length(version));
}

// The version the kernel reports (RtlGetVersion, XP and later: not bent by
// a manifest), else GetVersionEx's.
std::wstring WindowsVersion() {
    OSVERSIONINFOEXW v{};
    v.dwOSVersionInfoSize = sizeof v;
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    auto rtl = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    // RtlGetVersion returns 0 on success. The size field set above tells either function that the
    // longer structure is passed.
    if (rtl == nullptr || rtl(&v) != 0) GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v));
    wchar_t text[200];
    swprintf(text, 200, L"%lu.%lu build %lu %ls%ls", v.dwMajorVersion, v.dwMinorVersion, v.dwBuildNumber,
             v.szCSDVersion, v.wProductType == VER_NT_WORKSTATION ? L"" : L" (server)");
    // Without a service pack text on a workstation the format ends in a blank, which is trimmed.
    std::wstring line = text;
    while (!line.empty() && line.back() == L' ') line.pop_back();
    return line;
}

std::wstring FirmwareAnswer() {
    wchar_t forced[16] = {};
    std::wstring answer = FirmwareOfThisMachine() == Firmware::Uefi ? L"UEFI" : L"BIOS";
    // The variable's name is added so that a reader of the log can tell that the firmware answer
    // may have been forced.
    if (GetEnvironmentVariableW(FIRMWARE_VARIABLE, forced, 16) > 0) answer += L" (" + std::wstring(FIRMWARE_VARIABLE) + L")";
    return answer;
}

std::wstring CommandText(const LoggedCommand& command) {
    std::wstring output = command.output;
    // Output that stops in mid-line is finished, so that the text after it starts on a line of its
    // own.
    if (!output.empty() && output.back() != L'\n') output += L"\r\n";
    return FormatText(LoadText(IDS_LOG_COMMAND), {command.commandLine, std::to_wstring(command.exitCode), output});
}

// SHGetFolderPathW is in shell32 from Windows 2000 on; NT 4 has it in
// shfolder.dll, where it is installed.
std::wstring CommonAppData() {
    using Fn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
    // A library that is missing, lacks the function or fails the call just passes the turn to the
    // next; the empty string is left for when both fail.
    for (const wchar_t* dll : {L"shell32.dll", L"shfolder.dll"}) {
        HMODULE module = LoadLibraryW(dll);
        auto get = module != nullptr
                       ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, "SHGetFolderPathW")))
                       : nullptr;
        wchar_t path[MAX_PATH] = {};
        if (get != nullptr && SUCCEEDED(get(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, path))) return path;
    }
    return L"";
}

size_t LogCap() {
    wchar_t text[32] = {};
    if (GetEnvironmentVariableW(LOG_CAP_VARIABLE, text, 32) > 0) return wcstoul(text, nullptr, 10);
    return LOG_CAP_BYTES;
}

// A new, empty log (and its folder), protected before anything is in it.
bool MakeLog(const std::wstring& path, std::wstring* reason) {
    std::wstring folder = FolderOf(path);
    // Only a folder made here gets its permissions set; one that already exists keeps its own.
    bool made = !IsExistingFolder(folder);
    if (made && !ForceDirectories(folder)) {
        *reason = SystemErrorText(GetLastError());
        return false;
    }
    if (made && !ProtectPath(folder, true, reason)) return false;
    // CREATE_NEW fails if the file has appeared since the caller looked, so an existing log isn't
    // emptied.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *reason = SystemErrorText(GetLastError());
        return false;
    }
    DWORD written = 0;
    WriteFile(file, UTF8_MARK, 3, &written, nullptr);
    CloseHandle(file);
    return true;
}

}  // namespace

std::wstring RecordText(const RunRecord& record) {
    std::wstring text = std::wstring(RECORD_START_TEXT) + UtcTime() + L" ====\r\n";
    text += FormatText(LoadText(IDS_LOG_HEAD), {ProgramVersion(), WindowsVersion(), FirmwareAnswer(),
                                                LoadText(record.roadText), LoadText(record.actionText), record.subject});
    for (const LoggedCommand& command : record.commands) text += CommandText(command);
    text += record.steps;
    // Notes get a final line end if they lack one, while steps are added exactly as given.
    if (!record.notes.empty()) text += record.notes + (record.notes.back() == L'\n' ? L"" : L"\r\n");
    text += FormatText(LoadText(IDS_LOG_OUTCOME), {record.outcome});
    return text;
}

std::wstring LogFilePath() {
    std::wstring folder = CommonAppData();
    return folder.empty() ? L"" : JoinPath(JoinPath(folder, L"Quorvex"), L"Quorvex.log");
}

std::string CappedLog(const std::string& log, const std::string& record, size_t cap) {
    // The mark is taken off before records are cut and put back at the end, so it stays at the
    // very start; its three bytes are counted in the cap.
    std::string body = log.rfind(UTF8_MARK, 0) == 0 ? log.substr(3) : log;
    body += record;
    const size_t room = cap > 3 ? cap - 3 : 0;
    // The oldest records go first, whole.
    while (body.size() > room) {
        // Searching from 1 for a newline plus the marker passes over the record at the front and
        // finds the second. Erasing next + 1 bytes takes the newline too, leaving the marker
        // first. With one record left nothing is found and the loop ends.
        size_t next = body.find(std::string("\n") + RECORD_START, 1);
        if (next == std::string::npos) break;
        body.erase(0, next + 1);
    }
    // A single record too big for the room keeps its beginning and its end. With a cap of 103 the
    // room is 100; the 9-byte cut leaves keep = (100 - 9) / 2 = 45, so 45 + 9 + 45 = 99 bytes
    // remain.
    if (body.size() > room) {
        const std::string cut = "\r\n[...]\r\n";
        const size_t keep = room > cut.size() ? (room - cut.size()) / 2 : 0;
        body = body.substr(0, keep) + cut + body.substr(body.size() - keep);
    }
    return UTF8_MARK + body;
}

bool AppendToLog(const std::wstring& record, std::wstring* reason) {
    const std::wstring path = LogFilePath();
    if (path.empty()) {
        *reason = SystemErrorText(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // The log must exist before it is read, so the first record creates it here.
    if (!IsExistingFile(path) && !MakeLog(path, reason)) return false;
    std::string log;
    if (!ReadWholeFile(path, &log)) {
        *reason = SystemErrorText(GetLastError());
        return false;
    }
    FileWrite written = ReplaceWholeFile(path, CappedLog(log, Utf8(record), LogCap()));
    if (!written.ok) {
        *reason = written.reason;
        return false;
    }
    // The permissions are set after every write, not just at creation. A failure here returns
    // false although the record is already in the log.
    return ProtectPath(path, false, reason);
}
