// The record of every install, repair and removal, kept for the user to
// paste when asking for help: what was run, with what, and how it ended.
// The records are appended to Quorvex\Quorvex.log in the folder that
// CSIDL_COMMON_APPDATA names (%ProgramData% on Vista and later, "All
// Users\Application Data" on XP), protected as the install is, and the
// oldest records are dropped so that the file stays under its cap.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The environment variable that sets the log's cap in bytes for tests.
inline constexpr wchar_t LOG_CAP_VARIABLE[] = L"QUORVEX_LOG_CAP";
inline constexpr std::size_t LOG_CAP_BYTES = 256 * 1024;

struct LoggedCommand {
    std::wstring commandLine;
    std::wstring output;
    unsigned long exitCode = 0;
};

struct RunRecord {
    unsigned actionText = 0;  // string-table id: install, repair, removal
    unsigned roadText = 0;    // string-table id: BOOT.ini or the boot manager
    std::wstring subject;     // the install's boot record, or the image being installed
    std::vector<LoggedCommand> commands;
    std::wstring steps;       // runs already written out (the boot manager's)
    std::wstring notes;       // lines the result view showed besides the output
    std::wstring outcome;
};

// RecordText: a record -> its text: a first line that starts every record,
// the time (UTC), this program's version, the Windows version and build,
// the firmware answer, the road, the action, each command with its output
// and exit code, and the outcome. Lines end in CR LF.
std::wstring RecordText(const RunRecord& record);

// LogFilePath: -> the log's path; "" when the system names no such folder.
std::wstring LogFilePath();

// CappedLog: the log's bytes (UTF-8), a new record's, the cap -> the log
// with the record appended and its oldest records dropped until it fits; a
// record larger than the cap alone keeps its start and its end.
std::string CappedLog(const std::string& log, const std::string& record, std::size_t cap);

// AppendToLog: a record's text -> true when the log holds it. Failure
// value: false with the system's text in *reason; nothing else fails.
bool AppendToLog(const std::wstring& record, std::wstring* reason);
