// The boot manager road's parts without windows: arguments quoted so that
// the system's own parser (CommandLineToArgvW) gives them back whole, the
// timeout read from bcdedit's listing, identifiers, and the undoing of a
// change when a step fails, with a runner that plays bcdedit.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "BcdCommand.h"
#include "BootManagerEntry.h"
#include "BootRoad.h"
#include "ProfileText.h"
#include "files.h"

namespace {

// One row of the quoting table: `quoted` is the exact text expected from QuoteArgument, and `name`
// becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct QuoteCase {
    const char* name;
    std::wstring argument;
    std::wstring quoted;
};

class Quoting : public ::testing::TestWithParam<QuoteCase> {};

// Checks each argument twice: against the exact quoted text, then by a round trip through the
// system's parser. The argument stands between two plain ones, so quoting that swallows its
// neighbour or splits in two shows up in the count or in the last argument.
TEST_P(Quoting, TheSystemsParserGivesTheArgumentBack) {
    const QuoteCase& c = GetParam();
    EXPECT_EQ(files::Utf8(QuoteArgument(c.argument)), files::Utf8(c.quoted));
    std::wstring line = CommandLineOf(L"C:\\Windows\\System32\\bcdedit.exe", {L"/d", c.argument, L"next"});
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(arguments, nullptr);
    // Program, /d, the argument and next make four. This has to stop the test on a mismatch,
    // because the lines below index up to 3.
    ASSERT_EQ(count, 4) << files::Utf8(line);
    EXPECT_EQ(files::Utf8(arguments[2]), files::Utf8(c.argument)) << files::Utf8(line);
    EXPECT_EQ(std::wstring(arguments[3]), L"next");
    // CommandLineToArgvW returns the pointers and their strings in one block, so a single
    // LocalFree releases it all.
    LocalFree(arguments);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Quoting,
    ::testing::Values(QuoteCase{"plain", L"bootsector", L"bootsector"},
                      QuoteCase{"identifier", L"{0a1b2c3d-0000-4000-8000-00000000abcd}",
                                L"{0a1b2c3d-0000-4000-8000-00000000abcd}"},
                      QuoteCase{"empty", L"", L"\"\""},
                      QuoteCase{"blanks", L" 由 Quorvex 启动 ", L"\" 由 Quorvex 启动 \""},
                      QuoteCase{"chinese_alone", L"由Quorvex启动", L"由Quorvex启动"},
                      QuoteCase{"tab", L"a\tb", L"\"a\tb\""},
                      QuoteCase{"quote", L"say \"hi\"", L"\"say \\\"hi\\\"\""},
                      QuoteCase{"backslashes_kept_inside", L"\\BOOT\\A B\\x.bin", L"\"\\BOOT\\A B\\x.bin\""},
                      QuoteCase{"backslash_before_quote", L"a\\\"b", L"\"a\\\\\\\"b\""},
                      QuoteCase{"trailing_backslashes", L"C:\\A B\\\\", L"\"C:\\A B\\\\\\\\\""},
                      QuoteCase{"path_without_blank", L"\\BOOT\\A~1.bin", L"\\BOOT\\A~1.bin"}),
    [](const auto& info) { return std::string(info.param.name); });

struct TimeoutCase {
    const char* name;
    std::wstring listing;
    int timeout;
};

class Timeouts : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(Timeouts, ReadFromTheListing) { EXPECT_EQ(TimeoutOf(GetParam().listing), GetParam().timeout); }

const std::wstring HEAD = L"Windows Boot Manager\r\n--------------------\r\nidentifier              {bootmgr}\r\n";

// A listing without a timeout line gives -1, which keeps it apart from a real timeout of 0. The
// key must match as a whole word, so timeoutx 7 doesn't count, and neither the heading's language
// nor the kind of line break matters.
INSTANTIATE_TEST_SUITE_P(
    Table, Timeouts,
    ::testing::Values(TimeoutCase{"thirty", HEAD + L"timeout                 30\r\n", 30},
                      TimeoutCase{"zero_last_line_without_break", HEAD + L"timeout                 0", 0},
                      TimeoutCase{"none", HEAD + L"displayorder            {current}\r\n", -1},
                      TimeoutCase{"localised_heading", L"Windows 启动管理器\n----\ntimeout 5\n", 5},
                      TimeoutCase{"other_word_starting_alike", HEAD + L"timeoutx 7\r\n", -1},
                      TimeoutCase{"empty", L"", -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The rejected forms are an empty string, a well-known name instead of a GUID, a last group of 11
// digits instead of 12, an underscore in place of a hyphen, and g as a hex digit.
TEST(Identifiers, NewOnesAreWellFormedAndDiffer) {
    std::wstring a = NewEntryIdentifier(), b = NewEntryIdentifier();
    EXPECT_TRUE(IsEntryIdentifier(a)) << files::Utf8(a);
    EXPECT_NE(a, b);
    for (const wchar_t* bad : {L"", L"{bootmgr}", L"{0a1b2c3d-0000-4000-8000-00000000abc}",
                               L"{0a1b2c3d_0000-4000-8000-00000000abcd}", L"{0a1b2c3d-0000-4000-8000-00000000abcg}"})
        EXPECT_FALSE(IsEntryIdentifier(bad)) << files::Utf8(bad);
}

TEST(Identifiers, RecordFileRoundTrip) {
    // The result is ignored because the call also fails when the directory is already there from
    // an earlier run.
    CreateDirectoryW(L"D:\\unit", nullptr);
    std::wstring path = L"D:\\unit\\record.entry";
    std::wstring id = NewEntryIdentifier();
    ASSERT_TRUE(WriteEntryRecord(path, id));
    EXPECT_EQ(ReadEntryRecord(path), id);
    files::WriteBytes(path, "not an identifier\r\n");
    EXPECT_EQ(ReadEntryRecord(path), L"");
    // Writing an empty identifier succeeds by removing the record, so no empty file stays behind.
    ASSERT_TRUE(WriteEntryRecord(path, L""));
    EXPECT_FALSE(files::Exists(path));
}

// A runner that fails the given runs (1-based), and records every run.
struct FakeBcdedit {
    std::vector<int> failing;
    std::wstring listing = L"timeout 0\r\n";
    std::vector<std::wstring> runs;
    BcdStep operator()(const std::vector<std::wstring>& arguments) {
        std::wstring line;
        // Arguments are joined with single blanks and without quoting, so the expected runs below
        // are written as plain text.
        for (const std::wstring& argument : arguments) line += (line.empty() ? L"" : L" ") + argument;
        runs.push_back(line);
        BcdStep step;
        // The run was recorded just above, so the size is already its 1-based number. A listed run
        // exits with 1, any other with 0.
        step.exitCode = std::find(failing.begin(), failing.end(), static_cast<int>(runs.size())) != failing.end();
        // Only the query for {bootmgr} gets the listing; /enum of another entry answers by its
        // exit code alone.
        if (arguments[0] == L"/enum" && arguments[1] == L"{bootmgr}") step.output = listing;
        return step;
    }
};

// With no earlier entry to look up, the runs are /enum, /create, /set device and /delete. The
// third fails and is reported as 2, and the failing fourth leaves `undone` false.
TEST(Undoing, AFailedUndoIsReported) {
    FakeBcdedit fake{{3, 4}};  // set device fails, and so does the delete after it
    BootManagerEntry entry{L"{new}", L"x", L"D:", L"\\B\\A.bin", L""};
    // std::ref makes the calls land in this object; a copy would keep its own list, and `runs`
    // would stay empty here.
    BootManagerChange change = AddBootManagerEntry(entry, std::ref(fake));
    EXPECT_FALSE(change.ok);
    EXPECT_EQ(change.failed, 2);
    EXPECT_FALSE(change.undone);
    EXPECT_EQ(fake.runs.back(), L"/delete {new}");
}

// Run 8, the delete of the old entry, fails after the timeout was raised from 0 to 30. The undo
// then deletes the new entry and sets the timeout back to the 0 read in run 1.
TEST(Undoing, ATimeoutItSetIsPutBack) {
    FakeBcdedit fake{{8}};
    fake.listing = L"timeout 0\r\n";
    BootManagerEntry entry{L"{new}", L"x", L"D:", L"\\B\\A.bin", L"{old}"};
    BootManagerChange change = AddBootManagerEntry(entry, std::ref(fake));
    EXPECT_FALSE(change.ok);
    std::vector<std::wstring> expected = {L"/enum {bootmgr}",  L"/enum {old}", L"/create {new} /d x /application bootsector",
                                          L"/set {new} device partition=D:", L"/set {new} path \\B\\A.bin",
                                          L"/displayorder {new} /addlast", L"/timeout 30", L"/delete {old}",
                                          L"/delete {new}", L"/timeout 0"};
    EXPECT_EQ(fake.runs, expected);
    EXPECT_TRUE(change.undone);
}

// A failed lookup of the old entry isn't an error: the change still succeeds, only without a
// delete. The timeout of 5 is left alone too, so /displayorder is the last run.
TEST(Undoing, AnEarlierEntryNoLongerThereIsNotDeleted) {
    FakeBcdedit fake{{2}};  // /enum {old}: not there
    fake.listing = L"timeout 5\r\n";
    BootManagerEntry entry{L"{new}", L"x", L"D:", L"\\B\\A.bin", L"{old}"};
    BootManagerChange change = AddBootManagerEntry(entry, std::ref(fake));
    EXPECT_TRUE(change.ok);
    EXPECT_EQ(fake.runs.back(), L"/displayorder {new} /addlast");
}

// The boundary lies between 5 and 6, so both sides of it are tested.
TEST(Menus, ByTheReportedVersion) {
    EXPECT_EQ(BootMenuKindFor(4), BootMenuKind::BootIni);
    EXPECT_EQ(BootMenuKindFor(5), BootMenuKind::BootIni);
    EXPECT_EQ(BootMenuKindFor(6), BootMenuKind::BootManager);
    EXPECT_EQ(BootMenuKindFor(10), BootMenuKind::BootManager);
}


// ---- the BOOT.ini line of a removal ----------------------------------------

struct LineCase {
    const char* name;
    std::string before, key, after;
};

// Each case compares the whole text, so a change to any other line, its order or its line ending
// fails the test.
class RemovedLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(RemovedLine, OnlyThatLineGoes) {
    EXPECT_EQ(WithoutProfileKey(GetParam().before, "operating systems", GetParam().key), GetParam().after);
}

// Ends inside [operating systems], so lines appended to it belong to that section and text put in
// front doesn't.
const std::string HEADER = "[boot loader]\r\ntimeout=30\r\n[operating systems]\r\n";

// The key matches whatever its case and surrounding blanks, but only within the named section: the
// same key under [other] survives. The removed line takes its line end with it, and when it is the
// last one without a break, the line before keeps its own.
INSTANTIATE_TEST_SUITE_P(
    Table, RemovedLine,
    ::testing::Values(
        LineCase{"middle", HEADER + "a=\"x\"\r\nC:\\BOOT\\A.bin=\"q\"\r\nb=\"y\"\r\n", "C:\\BOOT\\A.bin",
                 HEADER + "a=\"x\"\r\nb=\"y\"\r\n"},
        LineCase{"last_without_line_end", HEADER + "a=\"x\"\r\nC:\\BOOT\\A.bin=\"q\"", "C:\\BOOT\\A.bin",
                 HEADER + "a=\"x\"\r\n"},
        LineCase{"key_case_and_blanks", HEADER + "  c:\\boot\\a.BIN =\"q\"\r\n", "C:\\BOOT\\A.bin", HEADER},
        LineCase{"same_key_in_another_section_kept", "[other]\r\nC:\\BOOT\\A.bin=1\r\n" + HEADER, "C:\\BOOT\\A.bin",
                 "[other]\r\nC:\\BOOT\\A.bin=1\r\n" + HEADER},
        LineCase{"lf_lines_and_comments_kept", "[operating systems]\n; note\nC:\\BOOT\\A.bin=\"q\"\nz=1\n",
                 "C:\\BOOT\\A.bin", "[operating systems]\n; note\nz=1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
