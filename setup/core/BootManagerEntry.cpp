/*
 * Adds or removes a boot sector entry by a chain of bcdedit runs, and keeps the entry's identifier
 * in a small record file. The runs go through the caller's BcdRunner, and Change collects every
 * one in order, so the result can be shown step by step with StepText. The old timeout is parsed
 * from the first run's output, because both the decision to change it and the undoing depend on
 * it. Identifiers read from a record pass IsEntryIdentifier before they are used.
 */
#include "BootManagerEntry.h"

#include <windows.h>
#include <objbase.h>

#include <cwctype>

#include "BcdCommand.h"
#include "Files.h"
#include "Texts.h"
#include "WholeFile.h"

namespace {

// The runs of one change, and the undoing when a run fails.
struct Change {
    // Held by reference, so the runner must outlive the Change; both users below keep the Change
    // local to the call.
    const BcdRunner& run;
    BootManagerChange result;

    // Runs the arguments; true on exit code 0.
    bool Step(std::vector<std::wstring> arguments) {
        BcdStep step = run(arguments);
        // The arguments are stored here, so a runner need not fill them in.
        step.arguments = std::move(arguments);
        bool ok = step.exitCode == 0;
        result.steps.push_back(std::move(step));
        return ok;
    }
    bool Fail() {
        // Takes the last run as the failed one, so it must be called before any further Step:
        // after four runs it gives index 3.
        result.failed = static_cast<int>(result.steps.size()) - 1;
        return false;
    }
    void Undo(std::vector<std::wstring> arguments) {
        // A failed undo is noted but does not stop the ones after it.
        if (!Step(std::move(arguments))) result.undone = false;
    }
};

}  // namespace

BootManagerChange AddBootManagerEntry(const BootManagerEntry& entry, const BcdRunner& run) {
    Change change{run, {}};
    const std::wstring& id = entry.identifier;
    auto finish = [&](bool ok) {
        change.result.ok = ok;
        return change.result;
    };
    if (!change.Step({L"/enum", L"{bootmgr}"})) return finish(change.Fail());
    int timeout = TimeoutOf(change.result.steps.back().output);
    // A failure here only means that the earlier entry is gone; it is not reported through Fail,
    // though the run stays in steps.
    bool previousThere = !entry.previous.empty() && entry.previous != id && change.Step({L"/enum", entry.previous});
    if (!change.Step({L"/create", id, L"/d", entry.description, L"/application", L"bootsector"}))
        return finish(change.Fail());

    bool timeoutSet = false;
    // The chain stops at the first run that fails, which keeps that run last in steps for Fail.
    bool ok = change.Step({L"/set", id, L"device", L"partition=" + entry.partition}) &&
              change.Step({L"/set", id, L"path", entry.path}) &&
              change.Step({L"/displayorder", id, L"/addlast"});
    // Covers both 0 and the -1 of a missing line.
    if (ok && timeout <= 0) {
        ok = change.Step({L"/timeout", std::to_wstring(MENU_TIMEOUT_SECONDS)});
        timeoutSet = ok;
    }
    // The earlier entry is deleted last, so a failure in any step before leaves it in the menu.
    if (ok && previousThere) ok = change.Step({L"/delete", entry.previous});
    if (ok) return finish(true);

    // Must come before the undoing, whose runs are appended to steps as well.
    change.Fail();
    change.Undo({L"/delete", id});
    // A timeout that was not set (-1) is removed again; one that was 0 is written back as 0.
    if (timeoutSet && timeout < 0) change.Undo({L"/deletevalue", L"{bootmgr}", L"timeout"});
    if (timeoutSet && timeout >= 0) change.Undo({L"/timeout", std::to_wstring(timeout)});
    return finish(false);
}

BootManagerChange RemoveBootManagerEntry(const std::wstring& identifier, const BcdRunner& run) {
    Change change{run, {}};
    change.result.ok = change.Step({L"/delete", identifier});
    if (!change.result.ok) change.Fail();
    return change.result;
}

int TimeoutOf(const std::wstring& enumOutput) {
    size_t at = 0;
    while (at <= enumOutput.size()) {
        size_t end = enumOutput.find(L'\n', at);
        if (end == std::wstring::npos) end = enumOutput.size();
        std::wstring line = enumOutput.substr(at, end - at);
        at = end + 1;
        size_t start = line.find_first_not_of(L" \t");
        if (start == std::wstring::npos || _wcsnicmp(line.c_str() + start, L"timeout", 7) != 0) continue;
        size_t value = start + 7;
        // The word must end here, so a longer name that begins with "timeout" is passed over.
        if (value >= line.size() || (line[value] != L' ' && line[value] != L'\t')) continue;
        value = line.find_first_not_of(L" \t", value);
        if (value == std::wstring::npos || !std::iswdigit(line[value])) continue;
        return _wtoi(line.c_str() + value);
    }
    return -1;
}

std::wstring NewEntryIdentifier() {
    GUID guid;
    if (FAILED(CoCreateGuid(&guid))) return L"";
    // The text takes 38 characters and the NUL, so 40 are enough.
    wchar_t text[40];
    swprintf(text, 40, L"{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", static_cast<unsigned long>(guid.Data1),
             guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
             guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

bool IsEntryIdentifier(const std::wstring& text) {
    if (text.size() != 38 || text.front() != L'{' || text.back() != L'}') return false;
    for (size_t i = 1; i < 37; ++i) {
        // Eight digits after the brace put the first dash at 9; the groups of four put the others
        // at 14, 19 and 24.
        bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? text[i] != L'-' : !std::iswxdigit(text[i])) return false;
    }
    return true;
}

std::wstring ReadEntryRecord(const std::wstring& path) {
    std::string bytes;
    if (!ReadWholeFile(path, &bytes)) return L"";
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r' || bytes.back() == ' ')) bytes.pop_back();
    // Widening byte by byte is enough, as anything but plain hexadecimal digits, dashes and braces
    // is rejected next.
    std::wstring text(bytes.begin(), bytes.end());
    return IsEntryIdentifier(text) ? text : L"";
}

bool WriteEntryRecord(const std::wstring& path, const std::wstring& identifier) {
    if (identifier.empty()) return ForceDeleteFile(path);
    ForceDeleteFile(path);
    // CREATE_NEW fails if the old record could not be deleted, so it is never written over.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string bytes(identifier.begin(), identifier.end());
    bytes += "\r\n";
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size() && FlushFileBuffers(file);
    CloseHandle(file);
    // Reading the record back proves that a later run will find the same identifier.
    return ok && ReadEntryRecord(path) == identifier;
}

std::wstring StepText(const BcdStep& step, const std::wstring& commandFormat, const std::wstring& exitFormat) {
    std::wstring line = L"bcdedit";
    for (const std::wstring& argument : step.arguments) line += L" " + QuoteArgument(argument);
    std::wstring text = FormatText(commandFormat, {line}) + L"\r\n";
    std::wstring output = step.output;
    // The result view shows CR LF lines.
    std::wstring lines;
    for (size_t i = 0; i < output.size(); ++i) {
        // A lone LF gets a CR and an existing pair stays as it is: "a\nb\r\n" becomes
        // "a\r\nb\r\n".
        if (output[i] == L'\n' && (i == 0 || output[i - 1] != L'\r')) lines += L'\r';
        lines += output[i];
    }
    while (!lines.empty() && (lines.back() == L'\n' || lines.back() == L'\r')) lines.pop_back();
    if (!lines.empty()) text += lines + L"\r\n";
    return text + FormatText(exitFormat, {std::to_wstring(step.exitCode)}) + L"\r\n";
}
