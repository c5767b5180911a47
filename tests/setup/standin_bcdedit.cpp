// A stand-in for the system's bcdedit.exe, for the setup's boot manager
// road under Wine: it keeps a small store in a text file and answers the
// commands the setup gives as bcdedit does (exit code 0 on success, 1 with
// a message on failure).
//
//   STANDIN_BCD_STORE    the store (UTF-8 lines, tab-separated):
//                          timeout<TAB>N
//                          order<TAB>{id}<TAB>{id}...
//                          entry<TAB>{id}<TAB>description=...<TAB>application=...<TAB>device=...<TAB>path=...
//                        a missing file is an empty store
//   STANDIN_BCD_LOG      every run's arguments as one line, tab-separated, appended
//   STANDIN_BCD_FAIL_AT  the run (counted by the log's lines, from 1) that
//                        fails, changing nothing
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// The first call only measures and the second fills the buffer. The length is passed explicitly,
// so no terminating NUL is counted or written. Empty text is answered early because the conversion
// call rejects a length of 0.
std::string Utf8(const std::wstring& text) {
    if (text.empty()) return "";
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
    return out;
}

// The reverse of Utf8, with the same two passes; the length measured here counts UTF-16 units, not
// bytes.
std::wstring Wide(const std::string& text) {
    if (text.empty()) return L"";
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

// For a value that does not fit, the call returns the size it would need, which is 1024 or more.
// Unset, empty and overlong values therefore all come back as "".
std::wstring Environment(const wchar_t* name) {
    wchar_t value[1024] = {};
    DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? value : L"";
}

// A file that cannot be opened reads as empty. That makes a missing store an empty one and a
// missing log a log without runs.
std::string ReadFile(const std::wstring& path) {
    std::string bytes;
    if (FILE* file = _wfopen(path.c_str(), L"rb")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
        std::fclose(file);
    }
    return bytes;
}

// Empty fields are kept, and there is at least one part even for an empty line: "a", tab, tab, "b"
// gives "a", "" and "b". Load relies on this when it looks at fields[0] without a check.
std::vector<std::wstring> Split(const std::wstring& line, wchar_t separator) {
    std::vector<std::wstring> parts;
    size_t at = 0;
    while (true) {
        size_t end = line.find(separator, at);
        parts.push_back(line.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at));
        if (end == std::wstring::npos) return parts;
        at = end + 1;
    }
}

struct Entry {
    std::wstring id;
    // The map keeps its keys sorted, so values are saved and printed in alphabetical order and not
    // in the order they were set.
    std::map<std::wstring, std::wstring> values;
};

struct Store {
    std::wstring timeout;  // "" when not set
    // The identifiers in the order of the boot menu, which is separate from the order of the
    // entries below.
    std::vector<std::wstring> order;
    std::vector<Entry> entries;

    // Identifiers match without regard to case. The pointer leads into the entries vector, so it
    // is good only until an entry is added or removed.
    Entry* Find(const std::wstring& id) {
        for (Entry& entry : entries)
            if (_wcsicmp(entry.id.c_str(), id.c_str()) == 0) return &entry;
        return nullptr;
    }
};

// Lines with an unknown first field are skipped, among them the empty one that Split yields after
// the last line feed.
Store Load(const std::wstring& path) {
    Store store;
    for (const std::wstring& raw : Split(Wide(ReadFile(path)), L'\n')) {
        std::wstring line = raw;
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        std::vector<std::wstring> fields = Split(line, L'\t');
        if (fields[0] == L"timeout" && fields.size() > 1) store.timeout = fields[1];
        // With no identifiers after the word, the range is empty and so is the order.
        if (fields[0] == L"order") store.order.assign(fields.begin() + 1, fields.end());
        if (fields[0] == L"entry" && fields.size() > 1) {
            Entry entry{fields[1], {}};
            for (size_t i = 2; i < fields.size(); ++i) {
                // The field is cut at its first equals sign, so a value may contain more of them.
                size_t equals = fields[i].find(L'=');
                if (equals != std::wstring::npos) entry.values[fields[i].substr(0, equals)] = fields[i].substr(equals + 1);
            }
            store.entries.push_back(entry);
        }
    }
    return store;
}

// Writes the whole store anew in the form Load reads. The timeout line is left out when none is
// set, while the order line is there even without identifiers. Values go in as they are, so they
// must hold no tab or line break.
void Save(const std::wstring& path, const Store& store) {
    std::wstring text;
    if (!store.timeout.empty()) text += L"timeout\t" + store.timeout + L"\n";
    text += L"order";
    for (const std::wstring& id : store.order) text += L"\t" + id;
    text += L"\n";
    for (const Entry& entry : store.entries) {
        text += L"entry\t" + entry.id;
        for (const auto& [key, value] : entry.values) text += L"\t" + key + L"=" + value;
        text += L"\n";
    }
    if (FILE* file = _wfopen(path.c_str(), L"wb")) {
        std::string bytes = Utf8(text);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

// Console output in the OEM code page, as the system's programs write it.
void Print(const std::wstring& text) {
    // Works in two passes like Utf8. Standard output is in binary mode, so the text has to bring
    // its own CR LF.
    int length = WideCharToMultiByte(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

// Returns the exit code as well as printing, so a command can end with "return Fail(...)"; a code
// of 1 also keeps wmain from saving the store.
int Fail(const std::wstring& text) {
    Print(L"An error occurred while attempting the specified operation.\r\n" + text + L"\r\n");
    return 1;
}

void PrintEntry(const Entry& entry) {
    Print(L"\r\nBoot Sector\r\n-----------\r\nidentifier              " + entry.id + L"\r\n");
    // Values start after 24 columns: "description" has 11 letters and gets 13 blanks. The limit of
    // 23 leaves at least one blank after a longer key.
    for (const auto& [key, value] : entry.values) Print(key + std::wstring(24 - std::min<size_t>(key.size(), 23), L' ') + value + L"\r\n");
}

void PrintBootManager(const Store& store) {
    Print(L"\r\nWindows Boot Manager\r\n--------------------\r\nidentifier              {bootmgr}\r\n");
    // The label stands before the first identifier only, and the others are indented by the same
    // 24 columns. An empty order prints no line.
    for (size_t i = 0; i < store.order.size(); ++i)
        Print((i == 0 ? L"displayorder            " : L"                        ") + store.order[i] + L"\r\n");
    if (!store.timeout.empty()) Print(L"timeout                 " + store.timeout + L"\r\n");
}

// Carries out one command on the store in memory and returns the exit code. The arguments come
// without the program's name. Each command checks its identifier before it changes anything.
int Run(Store& store, const std::vector<std::wstring>& a) {
    size_t n = a.size();
    // False for a position past the last argument, so the conditions below may ask about arguments
    // that were not given.
    auto is = [&](size_t i, const wchar_t* text) { return i < n && _wcsicmp(a[i].c_str(), text) == 0; };
    if (n == 0 || is(0, L"/enum")) {
        // No argument, /enum alone and "/enum all" list the boot manager and then the entries;
        // {bootmgr} lists the manager alone.
        if (n <= 1 || is(1, L"all") || is(1, L"{bootmgr}")) {
            PrintBootManager(store);
            if (n <= 1 || is(1, L"all"))
                for (const Entry& entry : store.entries) PrintEntry(entry);
            return 0;
        }
        // With fewer than two arguments the branch above has already returned, so a[1] exists
        // here.
        Entry* entry = store.Find(a[1]);
        if (entry == nullptr) return Fail(L"The specified entry identifier is not valid.");
        PrintEntry(*entry);
        return 0;
    }
    // The arguments are accepted in this one order only: the identifier, /d with the description,
    // then /application with its type.
    if (is(0, L"/create") && n == 6 && is(2, L"/d") && is(4, L"/application")) {
        if (store.Find(a[1]) != nullptr) return Fail(L"The specified identifier is already in use.");
        store.entries.push_back({a[1], {{L"description", a[3]}, {L"application", a[5]}}});
        Print(L"The entry " + a[1] + L" was successfully created.\r\n");
        return 0;
    }
    if (is(0, L"/set") && n == 4) {
        Entry* entry = store.Find(a[1]);
        if (entry == nullptr) return Fail(L"The specified entry identifier is not valid.");
        // Adds the value or replaces the one already there.
        entry->values[a[2]] = a[3];
        Print(L"The operation completed successfully.\r\n");
        return 0;
    }
    if (is(0, L"/displayorder") && n == 3 && is(2, L"/addlast")) {
        if (store.Find(a[1]) == nullptr) return Fail(L"The specified entry identifier is not valid.");
        // Removing the identifier first moves an entry that is already listed and prevents a
        // duplicate: with A, B, C in the order, adding A last gives B, C, A.
        store.order.erase(std::remove(store.order.begin(), store.order.end(), a[1]), store.order.end());
        store.order.push_back(a[1]);
        Print(L"The operation completed successfully.\r\n");
        return 0;
    }
    if (is(0, L"/timeout") && n == 2) {
        store.timeout = a[1];
        Print(L"The operation completed successfully.\r\n");
        return 0;
    }
    if (is(0, L"/deletevalue") && n == 3 && is(1, L"{bootmgr}") && is(2, L"timeout")) {
        // An empty timeout means not set, so Save leaves its line out; the command also succeeds
        // when there was none.
        store.timeout.clear();
        Print(L"The operation completed successfully.\r\n");
        return 0;
    }
    if (is(0, L"/delete") && n == 2) {
        Entry* entry = store.Find(a[1]);
        if (entry == nullptr) return Fail(L"The specified entry identifier is not valid.");
        // The identifier is copied because erasing the entry makes the pointer useless, and it is
        // still needed to clear the display order.
        std::wstring id = entry->id;
        // The pointer's distance from the start of the vector is the entry's index.
        store.entries.erase(store.entries.begin() + (entry - store.entries.data()));
        store.order.erase(std::remove(store.order.begin(), store.order.end(), id), store.order.end());
        Print(L"The operation completed successfully.\r\n");
        return 0;
    }
    // Reached by unknown commands and by known ones with the wrong number of arguments, such as
    // /timeout without a value.
    return Fail(L"The parameter is incorrect.");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);  // its lines end in CR LF already
    std::vector<std::wstring> arguments(argv + 1, argv + argc);
    std::wstring storePath = Environment(L"STANDIN_BCD_STORE");
    std::wstring logPath = Environment(L"STANDIN_BCD_LOG");
    int run = 1;
    if (!logPath.empty()) {
        std::string log = ReadFile(logPath);
        // The lines are counted before this run adds its own: two lines in the log make this run
        // 3. Without a log the number stays 1.
        run += static_cast<int>(std::count(log.begin(), log.end(), '\n'));
        std::wstring line;
        // A run without arguments still adds an empty line, so it is counted too.
        for (size_t i = 0; i < arguments.size(); ++i) line += (i ? L"\t" : L"") + arguments[i];
        if (FILE* file = _wfopen(logPath.c_str(), L"ab")) {
            std::string bytes = Utf8(line) + "\n";
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
    }
    std::wstring failAt = Environment(L"STANDIN_BCD_FAIL_AT");
    // This comes after the logging, so a run that is made to fail has its place in the count, and
    // before the store is read, so nothing can change. Text that is no number reads as 0 and
    // matches no run.
    if (!failAt.empty() && _wtoi(failAt.c_str()) == run) return Fail(L"(stand-in: run " + failAt + L" fails)");
    if (storePath.empty()) return Fail(L"The boot configuration data store could not be opened.");
    Store store = Load(storePath);
    int code = Run(store, arguments);
    // Only a successful command is written back. Listings are saved too, which makes the store
    // file if it was missing.
    if (code == 0) Save(storePath, store);
    return code;
}
