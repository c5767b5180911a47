// The install's entry in the Windows Boot Manager's menu, made through
// bcdedit.exe: a "boot sector" application entry naming the boot record
// on its partition, added to the end of the menu. All or nothing: a step
// that fails deletes what the run created and puts back what it changed.
#pragma once

#include <functional>
#include <string>
#include <vector>

// One bcdedit run: its arguments, exit code (0 is success) and what it
// printed.
struct BcdStep {
    std::vector<std::wstring> arguments;
    unsigned long exitCode = 0;
    std::wstring output;
};

// Runs bcdedit with the arguments and reports the run (exitCode not 0 when
// it could not start, its output then the reason).
using BcdRunner = std::function<BcdStep(const std::vector<std::wstring>&)>;

struct BootManagerEntry {
    std::wstring identifier;   // "{...}", made by the setup
    std::wstring description;  // the menu text
    std::wstring partition;    // "D:"
    std::wstring path;         // the boot record on that partition, "\BOOT\A.bin"
    std::wstring previous;     // the identifier an earlier install of the same files recorded, or ""
};

struct BootManagerChange {
    bool ok = false;
    std::vector<BcdStep> steps;  // every run in order, those of the undoing included
    int failed = -1;             // index in steps of the run that failed
    bool undone = true;          // whether the undoing itself succeeded
};

// The timeout the menu is given when it would not show.
inline constexpr int MENU_TIMEOUT_SECONDS = 30;

// AddBootManagerEntry: the entry, the runner -> ok with the runs made:
// the boot manager's settings read (/enum {bootmgr}); when an earlier
// identifier is given, whether that entry is still there (/enum {id}); then
// /create {id} /d text /application bootsector, /set {id} device
// partition=X:, /set {id} path \..., /displayorder {id} /addlast, /timeout
// 30 when the timeout is 0 or not set, and /delete {previous} when that
// entry is there. Failure value: ok false, failed naming the run; the
// created entry deleted and a changed timeout put back.
BootManagerChange AddBootManagerEntry(const BootManagerEntry& entry, const BcdRunner& run);

// RemoveBootManagerEntry: identifier, runner -> ok when /delete {id} succeeded.
// Failure value: ok false, the store unchanged (one command).
BootManagerChange RemoveBootManagerEntry(const std::wstring& identifier, const BcdRunner& run);

// TimeoutOf: the output of /enum {bootmgr} -> the seconds of its "timeout"
// line. Failure value: -1 (no such line: the boot manager does not wait).
int TimeoutOf(const std::wstring& enumOutput);

// NewEntryIdentifier: -> a new identifier "{xxxxxxxx-xxxx-xxxx-xxxx-
// xxxxxxxxxxxx}" in lower case. Failure value: "" (CoCreateGuid failed).
std::wstring NewEntryIdentifier();

// The identifier recorded beside the boot record (the image copy's name
// with this extension), so that an install of the same files replaces its
// own entry and the removal finds it.
inline constexpr wchar_t ENTRY_RECORD_EXTENSION[] = L".entry";

// ReadEntryRecord: record path -> the identifier it holds. Failure value:
// "" (no record, or not an identifier).
std::wstring ReadEntryRecord(const std::wstring& path);

// WriteEntryRecord: record path, identifier ("" removes the record) ->
// whether the file holds it (or is gone).
bool WriteEntryRecord(const std::wstring& path, const std::wstring& identifier);

// IsEntryIdentifier: text -> whether it is "{" 8-4-4-4-12 hexadecimal "}".
bool IsEntryIdentifier(const std::wstring& text);

// StepText: a run -> its lines for the result view: "bcdedit ARGS", the
// output, the exit code, formatted with the two texts given ("%s" for the
// command line, "%s" for the exit code).
std::wstring StepText(const BcdStep& step, const std::wstring& commandFormat, const std::wstring& exitFormat);
