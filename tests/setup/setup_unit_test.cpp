// The setup's helpers alone, under Wine with code page 936: the result
// text, the boot menu file's profile rules beside Wine's own profile
// functions, the menu-text checks, the process runner, files and payloads.
#include <gtest/gtest.h>

#include <windows.h>

#include <cwctype>
#include <string>
#include <vector>

#include "Errors.h"
#include "Files.h"
#include "Processes.h"
#include "Shutdown.h"
#include "BootMenuFile.h"
#include "ImageSize.h"
#include "InstallFiles.h"
#include "ProfileText.h"
#include "ResultText.h"
#include "Texts.h"
#include "VersionInfo.h"
#include "resource.h"
#include "files.h"

namespace {

// The empty wide literal joins the macro's text to it and makes the whole a wide string, so the
// macro must expand to a string literal and not to an expression.
const std::wstring CHILD = L"" QUORVEX_TEST_CHILD;
// Fresh makes only this last level of the path, so drive D: has to be there before the tests run.
const std::wstring WORK = L"D:\\unit";

// The result of CreateDirectoryW is ignored because the call simply fails once an earlier test has
// made the folder. The parameterized profile cases all ask for the same name, so each of them
// depends on getting its folder anew.
std::wstring Fresh(const std::wstring& name) {
    CreateDirectoryW(WORK.c_str(), nullptr);
    return files::FreshFolder(WORK + L"\\" + name);
}

// ---- the result view -----------------------------------------------------

const ResultLabels LABELS{{L"D:%s", L"1:%s", L"2:%s", L"I:%s"}, L"HEAD"};

struct ResultCase {
    const char* name;
    std::wstring output;
    std::wstring memo;
};

class ResultView : public ::testing::TestWithParam<ResultCase> {};

// The short labels of LABELS (D:, 1:, 2:, I: and HEAD) let an expected memo show which echo line
// filled which slot.
TEST_P(ResultView, Formats) { EXPECT_EQ(FormatResultText(GetParam().output, LABELS), GetParam().memo); }

// None of these lines opens an echo block or carries a prefix such as "-1: ". The usage_text case
// therefore expects four empty slots. The first five lines, up to and including "Or", do not
// appear in its memo, and the other five stand under the heading.
const std::wstring USAGE =
    L"zentrix -1 stage1 -2 stage2 -i dos.img \n"
    L"       -1 c:\\boot\\stage1 : boot sector \n"
    L"       -2 c:\\boot\\stage2 : secondary boot loader\n"
    L"       -i c:\\boot\\floppy.img         : floppy disk image file\n"
    L"Or \n"
    L"zentrix -d device -1 stage1 -2 stage2 -i dos.img \n"
    L"       -d (hd0,0)      : partition where the files are  C = (hd0,0) D=(hd0,4)\n"
    L"       -1 c:\\boot\\stage1 : boot sector\n"
    L"       -2 c:\\boot\\stage2 : secondary boot loader\n"
    L"       -i c:\\boot\\floppy.img         : floppy disk image file\n";

// The first two cases mark the threshold: four lines come back untouched, line feeds included,
// while five lines are laid out as a memo. In a memo each slot is followed by an empty line, LF
// becomes CR LF and the end carries no line break. A slot whose line lacks its prefix stays empty
// without moving the slots after it.
INSTANTIATE_TEST_SUITE_P(
    Table, ResultView,
    ::testing::Values(
        ResultCase{"four_lines_unchanged", L"invalid path \n-1: a\n-2: b\n-i: (null)\n",
                   L"invalid path \n-1: a\n-2: b\n-i: (null)\n"},
        ResultCase{"five_lines", L"Your Command Parameters Are :\n-d: (hd0,4)\n-1: c:/b.bin\n-2: c:/b.dsk\n-i: c:/b.img\n",
                   L"D:(hd0,4)\r\n\r\n1:c:/b.bin\r\n\r\n2:c:/b.dsk\r\n\r\nI:c:/b.img\r\n\r\nHEAD"},
        ResultCase{"success_with_crlf",
                   L"Your Command Parameters Are :\r\n-d: (hd0,0)\r\n-1: x\r\n-2: y\r\n-i: z\r\nstage1(63)\r\ndisk image size 1440k\r\n",
                   L"D:(hd0,0)\r\n\r\n1:x\r\n\r\n2:y\r\n\r\nI:z\r\n\r\nHEAD\r\nstage1(63)\r\ndisk image size 1440k"},
        ResultCase{"line_without_its_prefix",
                   L"Your Command Parameters Are :\n-d: (hd0,0)\nsomething else\n-2: y\n-i: z\n",
                   L"D:(hd0,0)\r\n\r\n1:\r\n\r\n2:y\r\n\r\nI:z\r\n\r\nHEAD"},
        ResultCase{"usage_text", USAGE,
                   L"D:\r\n\r\n1:\r\n\r\n2:\r\n\r\nI:\r\n\r\nHEAD\r\n"
                   L"zentrix -d device -1 stage1 -2 stage2 -i dos.img \r\n"
                   L"       -d (hd0,0)      : partition where the files are  C = (hd0,0) D=(hd0,4)\r\n"
                   L"       -1 c:\\boot\\stage1 : boot sector\r\n"
                   L"       -2 c:\\boot\\stage2 : secondary boot loader\r\n"
                   L"       -i c:\\boot\\floppy.img         : floppy disk image file"},
        // Lines ahead of the echo block (standard error arrives first, or a
        // mapping error) no longer shift the labels: they go under the heading.
        ResultCase{"lines_before_the_echo_block",
                   L"win32(12):open\tdenied x\nYour Command Parameters Are :\n-d: (hd0,0)\n-1: x\n-2: y\n-i: z\ncheck ok\n",
                   L"D:(hd0,0)\r\n\r\n1:x\r\n\r\n2:y\r\n\r\nI:z\r\n\r\nHEAD\r\nwin32(12):open\tdenied x\r\ncheck ok"}),
    [](const auto& info) { return std::string(info.param.name); });

// The failure box's cause: the configurator's cause and failure lines,
// wherever its echo block stands.
struct CauseCase {
    const char* name;
    // The expected cause has its lines joined by CR LF and no break at the end; it is empty when
    // nothing but the echo block was printed.
    std::wstring output, cause;
};

class FailureCause : public ::testing::TestWithParam<CauseCase> {};

TEST_P(FailureCause, IsTheLastTwoLinesOutsideTheEcho) { EXPECT_EQ(ConfiguratorCause(GetParam().output), GetParam().cause); }

// In after_the_echo three lines follow the block, and only the last two count, so stage1(63) is
// dropped; the blank line at the end is not taken for one of the two. In no_echo_block the line of
// two blanks is passed over as well, which leaves "usage" and "bad option". A blank at the end of
// a kept line stays.
INSTANTIATE_TEST_SUITE_P(
    Table, FailureCause,
    ::testing::Values(
        CauseCase{"after_the_echo",
                  L"Your Command Parameters Are :\n-d: (hd0,0)\n-1: x\n-2: y\n-i: z\nstage1(63)\n"
                  L"error not support this type disk image \npatch for 2880k disk image failed\n\n",
                  L"error not support this type disk image \r\npatch for 2880k disk image failed"},
        CauseCase{"before_the_echo", L"win32(5):open x denied\r\nYour Command Parameters Are :\r\n-d: \r\n-1: x\r\n-2: y\r\n-i: z\r\n",
                  L"win32(5):open x denied"},
        CauseCase{"only_the_echo", L"Your Command Parameters Are :\n-d: (hd0,0)\n-1: x\n-2: y\n-i: z\n", L""},
        CauseCase{"nothing", L"", L""},
        CauseCase{"no_echo_block", L"usage\n  \nbad option\n", L"usage\r\nbad option"}),
    [](const auto& info) { return std::string(info.param.name); });

// The items the window adds to its system menu: each with an access key
// of its own, none of the keys the system's own items use (Restore, Move,
// Size, Minimize, Maximize, Close: R M S N X C in both languages).
TEST(SystemMenu, ItemsHaveKeysOfTheirOwn) {
    // The access key is part of the translated text, so each language is checked by itself, with a
    // fresh list of taken keys.
    for (UiLanguage language : {UiLanguage::Chinese, UiLanguage::English}) {
        std::wstring taken = L"RMSNXC";
        for (unsigned id : {IDS_MENU_STAY_ON_TOP, IDS_MENU_TRANSLUCENT, IDS_MENU_REMOVE, IDS_MENU_ABOUT}) {
            std::wstring text = LoadTextIn(id, language);
            size_t amp = text.find(L'&');
            // This has to stop the test: npos + 1 wraps round to 0, so the next check would pass
            // and the first letter would be taken for the access key.
            ASSERT_NE(amp, std::wstring::npos) << files::Utf8(text);
            ASSERT_LT(amp + 1, text.size());
            // Access keys ignore case and the list holds capitals, so the letter is raised before
            // it is looked up.
            wchar_t key = towupper(text[amp + 1]);
            EXPECT_EQ(taken.find(key), std::wstring::npos) << files::Utf8(text) << " takes a key in use";
            // Adding the key makes a clash between two of the window's own items fail too, not
            // just one with the system's items.
            taken += key;
        }
    }
}

TEST(AfterPrefix, CutsAtTheFirstOccurrence) {
    // The prefix stands in the text twice; cutting at the last one would give "b" instead.
    EXPECT_EQ(AfterPrefix(L"-1: a-1: b", L"-1: "), L"a-1: b");
    EXPECT_EQ(AfterPrefix(L"no prefix", L"-1: "), L"");
}

// ---- the boot menu file: our rules beside Wine's profile functions -------

struct ProfileCase {
    const char* name;
    // The bytes both files start from, before either side writes to its own copy.
    std::string before;
};

class ProfileRules : public ::testing::TestWithParam<ProfileCase> {};

// The same two writes through WritePrivateProfileStringA and through our
// rules: the sections and keys that a reader sees must agree.
TEST_P(ProfileRules, AgreeWithTheProfileFunctions) {
    // The case key_written_again holds this same key in small letters, so both sides must match
    // keys without regard to case and replace the old line instead of adding a second one.
    const std::string key = "C:\\BOOT\\MYFLOP~1.bin";
    // The double quotes belong to the value and are written to the file. A \x escape runs on for
    // as long as hex digits follow, so a new text placed right after such a byte must not begin
    // with one.
    const std::string value = "\"\xD3\xC9Quorvex\xC6\xF4\xB6\xAF\"";
    std::wstring folder = Fresh(L"profile");
    std::wstring theirs = folder + L"\\theirs.ini";
    files::WriteBytes(theirs, GetParam().before);
    // The A functions read a path in the ANSI code page while this one is UTF-8; the two agree
    // only as long as the path is plain ASCII.
    std::string narrow = files::Utf8(theirs);
    char timeout[32] = {};
    // The default "0" makes a missing timeout look like a timeout of zero, so both get 30 in the
    // next step.
    GetPrivateProfileStringA("boot loader", "timeout", "0", timeout, sizeof timeout, narrow.c_str());
    // The same ProfileInteger decides on both sides whether the timeout is written, so a
    // difference between the files comes from the writing and not from this choice.
    if (ProfileInteger(timeout) == 0)
        ASSERT_TRUE(WritePrivateProfileStringA("boot loader", "timeout", "30", narrow.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("operating systems", key.c_str(), value.c_str(), narrow.c_str()));
    // A call with nothing but nulls makes the system flush its cached copy of the file, which is
    // needed because the bytes are read directly further down.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, narrow.c_str());

    // Our side works on text in memory: each WithProfileKey call returns the new text, which is
    // the input of the next. The order matches the calls above, timeout first, because sections
    // that do not exist yet are made in the order of the writes.
    std::string ours = GetParam().before;
    std::optional<std::string> current = ProfileValue(ours, "boot loader", "timeout");
    // A missing key and a value that reads as 0 both lead to 30, as the default "0" does on the
    // other side.
    if (!current || ProfileInteger(*current) == 0) ours = WithProfileKey(ours, "boot loader", "timeout", "30");
    ours = WithProfileKey(ours, "operating systems", key, value);
    std::wstring oursPath = folder + L"\\ours.ini";
    files::WriteBytes(oursPath, ours);

    // Read back through the profile functions: every key of both sections.
    for (const char* section : {"boot loader", "operating systems"}) {
        char keysTheirs[4096] = {}, keysOurs[4096] = {};
        // A null key asks for the names of the section's keys, each ended by a NUL and the list by
        // one more. The returned length is kept so that the comparison below covers the whole list
        // and not just the first name.
        DWORD n1 = GetPrivateProfileStringA(section, nullptr, "", keysTheirs, sizeof keysTheirs, narrow.c_str());
        DWORD n2 = GetPrivateProfileStringA(section, nullptr, "", keysOurs, sizeof keysOurs,
                                            files::Utf8(oursPath).c_str());
        // The loop below takes its names from their list alone, so the two lists must be equal
        // before it has any meaning.
        ASSERT_EQ(std::string(keysTheirs, n1), std::string(keysOurs, n2)) << section << "\n" << ours;
        // Each step goes past one name and its NUL; the empty name at the end of the list stops
        // the loop.
        for (const char* k = keysTheirs; *k != '\0'; k += strlen(k) + 1) {
            char v1[512] = {}, v2[512] = {};
            GetPrivateProfileStringA(section, k, "", v1, sizeof v1, narrow.c_str());
            GetPrivateProfileStringA(section, k, "", v2, sizeof v2, files::Utf8(oursPath).c_str());
            EXPECT_STREQ(v1, v2) << section << " / " << k;
        }
    }
    // Where Wine keeps the file's own lines, the bytes agree too.
    std::string wine = files::ReadBytes(theirs);
    // Finding the first line of the old text is the sign that Wine kept the lines. For the empty
    // file that line is "", which is found in any text, so its bytes are compared as well. The
    // name is compared through std::string because two char pointers would compare as addresses.
    if (wine.find(GetParam().before.substr(0, GetParam().before.find("\r\n"))) != std::string::npos &&
        GetParam().name != std::string("blanks_around_names"))
        EXPECT_EQ(ours, wine);
}

// The timeout becomes 30 where it is 0, missing or not a number, and stays where it is 5 or 3. The
// last case ends without a line break, so the new key must not be glued to the line before it.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileRules,
    ::testing::Values(
        ProfileCase{"xp_timeout_zero",
                    "[boot loader]\r\ntimeout=0\r\ndefault=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n"
                    "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"XP\" /fastdetect\r\n"},
        ProfileCase{"timeout_kept", "[boot loader]\r\ntimeout=5\r\n[operating systems]\r\nc:\\x=\"y\"\r\n"},
        ProfileCase{"timeout_not_a_number", "[boot loader]\r\ntimeout=abc\r\n[operating systems]\r\n"},
        ProfileCase{"no_boot_loader_section", "[operating systems]\r\nc:\\x=\"y\"\r\n"},
        ProfileCase{"no_sections_at_all", ""},
        ProfileCase{"key_written_again", "[boot loader]\r\ntimeout=3\r\n[operating systems]\r\n"
                                         "c:\\boot\\myflop~1.bin=\"old\"\r\nc:\\z=\"z\"\r\n"},
        ProfileCase{"sections_in_other_case", "[Boot Loader]\r\nTimeout=0\r\n[Operating Systems]\r\nc:\\x=\"y\"\r\n"},
        ProfileCase{"blanks_around_names", "[ boot loader ]\r\n timeout = 7 \r\n[operating systems]\r\n"},
        ProfileCase{"last_line_without_break", "[boot loader]\r\ntimeout=0\r\n[operating systems]\r\nc:\\x=\"y\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProfileInteger, ReadsAsTheProfileFunctionsDo) {
    // Reading stops at the first character that is no digit, so "12abc" gives 12 and "abc" gives
    // 0. Text without a number thus looks the same as zero, which is why timeout=abc is replaced
    // by 30 in the profile cases.
    struct {
        const char* text;
        long value;
    } cases[] = {{"0", 0}, {"30", 30}, {"0x1e", 30}, {"0X1E", 30}, {"12abc", 12}, {"abc", 0}, {"", 0}, {"-3", -3}, {" 5", 5}};
    for (const auto& c : cases) EXPECT_EQ(ProfileInteger(c.text), c.value) << c.text;
}

// The boot menu file is replaced whole; its attributes come back.
TEST(BootMenuFile, WrittenBesideAndMovedWithItsAttributes) {
    std::wstring folder = Fresh(L"bootmenu");
    std::wstring bootIni = folder + L"\\BOOT.ini";
    files::WriteBytes(bootIni, "[boot loader]\r\ntimeout=0\r\n[operating systems]\r\n");
    // Read-only is the hard one of the three: Windows refuses to open such a file for writing, so
    // the write has to get past the attribute and still leave it set.
    const DWORD hsr = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
    // Without the attributes in place the later check on them would say nothing about the write,
    // so the test stops here if they cannot be set.
    ASSERT_TRUE(SetFileAttributesChecked(bootIni, hsr));
    // One call makes both changes: the timeout of 0 becomes 30, and the entry is added with its
    // text put in double quotes, which the caller does not supply.
    BootMenuWrite written = WriteBootMenuEntry(bootIni, "C:\\BOOT\\A.bin", "text");
    ASSERT_TRUE(written.ok) << files::Utf8(written.reason);
    EXPECT_EQ(files::ReadBytes(bootIni),
              "[boot loader]\r\ntimeout=30\r\n[operating systems]\r\nC:\\BOOT\\A.bin=\"text\"\r\n");
    // The mask leaves out other bits, such as the archive bit, which a write may set.
    EXPECT_EQ(files::Attributes(bootIni) & hsr, hsr);
    // The new text goes through this neighbouring file, which must be gone after a successful
    // write.
    EXPECT_FALSE(files::Exists(bootIni + L".quorvex-new"));
}

// When the new text cannot be written beside it, the file stays the old one
// with its attributes.
TEST(BootMenuFile, FailedWriteLeavesTheOldFile) {
    std::wstring folder = Fresh(L"bootmenu-blocked");
    std::wstring bootIni = folder + L"\\BOOT.ini";
    const std::string before = "[boot loader]\r\ntimeout=0\r\n[operating systems]\r\n";
    files::WriteBytes(bootIni, before);
    ASSERT_TRUE(SetFileAttributesChecked(bootIni, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    CreateDirectoryW((bootIni + L".quorvex-new").c_str(), nullptr);  // no file can be made there
    BootMenuWrite written = WriteBootMenuEntry(bootIni, "C:\\BOOT\\A.bin", "text");
    EXPECT_FALSE(written.ok);
    // Both the bytes and the attributes are checked, since a write that cleared the attributes
    // first and then failed would leave the text intact but the file visible.
    EXPECT_EQ(files::ReadBytes(bootIni), before);
    EXPECT_EQ(files::Attributes(bootIni) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
}

TEST(BootMenuFile, MissingFileIsReportedAndNothingIsMade) {
    std::wstring folder = Fresh(L"bootmenu-missing");
    // The profile functions would make a missing file; here the call has to fail with a reason and
    // leave the folder as it was.
    BootMenuWrite written = WriteBootMenuEntry(folder + L"\\BOOT.ini", "k", "v");
    EXPECT_FALSE(written.ok);
    EXPECT_FALSE(written.reason.empty());
    EXPECT_FALSE(files::Exists(folder + L"\\BOOT.ini"));
}

// A text for the boot menu and the verdict expected for it; the name becomes the test's suffix.
struct MenuTextCase {
    const char* name;
    std::wstring text;
    MenuTextCheck check;
};

class MenuText : public ::testing::TestWithParam<MenuTextCase> {};

TEST_P(MenuText, Checked) { EXPECT_EQ(CheckMenuText(GetParam().text), GetParam().check); }

// The text stands between double quotes on a single line of the boot menu file, so a quote, a
// carriage return or a line feed would end it early. A single blank is accepted, and only a text
// of length zero counts as empty. The NotAnsi cases hold characters that code page 936 cannot
// express, so they depend on the session's code page.
INSTANTIATE_TEST_SUITE_P(Table, MenuText,
                         ::testing::Values(MenuTextCase{"default", L"由Quorvex启动", MenuTextCheck::Ok},
                                           MenuTextCase{"one_blank", L" ", MenuTextCheck::Ok},
                                           MenuTextCase{"empty", L"", MenuTextCheck::Empty},
                                           MenuTextCase{"double_quote", L"a\"b", MenuTextCheck::BreaksLine},
                                           MenuTextCase{"carriage_return", L"a\rb", MenuTextCheck::BreaksLine},
                                           MenuTextCase{"line_feed", L"a\nb", MenuTextCheck::BreaksLine},
                                           MenuTextCase{"thai", L"กข", MenuTextCheck::NotAnsi},
                                           MenuTextCase{"outside_the_basic_plane", L"\U0001F600", MenuTextCheck::NotAnsi},
                                           MenuTextCase{"best_fit_only", L"\u2460", MenuTextCheck::Ok}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the process runner --------------------------------------------------

std::wstring ChildCommand(const std::wstring& arguments) { return L"\"" + CHILD + L"\" " + arguments; }

TEST(RunAndCapture, StandardErrorAlone) {
    // The child writes nothing to standard output here, so the text can only have come through
    // standard error.
    CapturedRun run = RunAndCapture(ChildCommand(L"stderr only-on-stderr"), L"");
    EXPECT_EQ(run.output, "only-on-stderr");
    EXPECT_EQ(run.exitCode, 0u);
}

// A pipe holds a limited amount, and a child blocks once it is full. A runner that waited for the
// child to end before reading would hang on this much output.
TEST(RunAndCapture, MoreThan64KiBWholeAndInOrder) {
    const int lines = 20000;  // 160,000 bytes with CR LF
    CapturedRun run = RunAndCapture(ChildCommand(L"count " + std::to_wstring(lines)), L"");
    std::string expected;
    char line[16];
    for (int i = 0; i < lines; ++i) {
        // The zero-padded number makes every line different and equally long, so a lost, doubled
        // or swapped piece changes the comparison.
        snprintf(line, sizeof line, "%07d\r\n", i);
        expected += line;
    }
    EXPECT_EQ(run.output.size(), expected.size());
    // The texts are compared inside EXPECT_TRUE so that a failure does not print both of them in
    // full.
    EXPECT_TRUE(run.output == expected) << "the output differs from the order written";
}

TEST(RunAndCapture, ExitCodeComesBack) {
    // A code other than 0 is a normal result and raises nothing; two different codes show that the
    // child's own value is passed on.
    EXPECT_EQ(RunAndCapture(ChildCommand(L"exit 1"), L"").exitCode, 1u);
    EXPECT_EQ(RunAndCapture(ChildCommand(L"exit 2"), L"").exitCode, 2u);
}

TEST(RunAndCapture, MissingProgramRaisesWithTheCommandLine) {
    const std::wstring command = L"\"D:\\no such folder\\zentrix.exe\" -1 a";
    // The error is caught by hand because its message is examined, which a plain check for the
    // exception type would not allow.
    try {
        RunAndCapture(command, L"");
        FAIL() << "no error raised";
    } catch (const AppError& error) {
        // The fixed text, then the system's reason.
        const std::string text = files::Utf8(error.message), start = files::Utf8(L"运行命令行[" + command + L"]出错：");
        // The start must match exactly, command line included. The system's reason differs between
        // systems, so the next check asks only that something follows.
        EXPECT_EQ(text.substr(0, start.size()), start);
        EXPECT_GT(text.size(), start.size()) << "no reason after the text";
    }
}

// Paths with blanks reach the configurator whole.
TEST(ConfiguratorCommandLine, QuotedPathsArriveWhole) {
    std::wstring line = ConfiguratorCommandLine(CHILD, L"D:\\a b\\x.bin", L"D:\\a b\\x.dsk", L"D:\\a b\\x.img");
    // Each path has quotes of its own and the switches have none.
    EXPECT_EQ(line, L"\"" + CHILD + L"\" -1 \"D:\\a b\\x.bin\" -2 \"D:\\a b\\x.dsk\" -i \"D:\\a b\\x.img\"");
    // The test child prints its arguments: "args" is put in front of them.
    std::wstring asArgs = L"\"" + CHILD + L"\" args" + line.substr(CHILD.size() + 2);
    // Cutting CHILD.size() + 2 characters took off the program's path and its two quotes, so what
    // follows "args" begins with the blank before -1.
    CapturedRun run = RunAndCapture(asArgs, L"");
    // The child prints one argument to a line, so a path split at its blank would show up as the
    // two lines "D:\a" and "b\x.bin".
    EXPECT_EQ(run.output, "-1\r\nD:\\a b\\x.bin\r\n-2\r\nD:\\a b\\x.dsk\r\n-i\r\nD:\\a b\\x.img\r\n");
}

// ---- files ---------------------------------------------------------------

TEST(ForceDeleteFile, HiddenSystemReadOnlyAndMissing) {
    std::wstring folder = Fresh(L"delete");
    std::wstring file = folder + L"\\hsr.bin";
    files::WriteBytes(file, "x");
    // A plain DeleteFile refuses a read-only file, so the attributes have to be in place for the
    // deletion to prove anything.
    ASSERT_TRUE(SetFileAttributesChecked(file, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(ForceDeleteFile(file));
    EXPECT_FALSE(files::Exists(file));
    // A file that is not there counts as deleted, so a caller may repeat the deletion without a
    // special case.
    EXPECT_TRUE(ForceDeleteFile(folder + L"\\never.bin"));
}

// The product a program file's version resource names: this program's, a
// Wine program's (another product), and none where the file has no such
// resource, is cut short or is no program.
TEST(ProductNameOf, ReadsTheVersionResourceOnly) {
    wchar_t self[MAX_PATH] = {};
    ASSERT_NE(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    // This holds only while the test program itself is linked with a version resource that names
    // this product.
    EXPECT_EQ(ProductNameOf(self), L"Quorvex");
    EXPECT_EQ(ProductNameOf(L"C:\\windows\\explorer.exe"), L"Wine");
    // The child is a working program without a version resource, which has to give an empty name
    // and not an error.
    EXPECT_EQ(ProductNameOf(CHILD), L"");
    std::wstring folder = Fresh(L"version");
    // The first 1024 bytes still begin like a program, but the data its headers point to is gone.
    files::WriteBytes(folder + L"\\cut.exe", files::ReadBytes(self).substr(0, 1024));
    // The words stand in the file as plain text, so a mere search through its bytes would be
    // fooled.
    files::WriteBytes(folder + L"\\text.exe", "ProductName Quorvex");
    for (const wchar_t* name : {L"\\cut.exe", L"\\text.exe", L"\\missing.exe"})
        EXPECT_EQ(ProductNameOf(folder + name), L"") << files::Narrow(name);
}

TEST(FileSizeOf, SizesAndMissing) {
    std::wstring folder = Fresh(L"size");
    files::MakeFile(folder + L"\\a.img", 1474560);
    EXPECT_EQ(FileSizeOf(folder + L"\\a.img"), 1474560);
    // A missing file gives -1, which keeps it apart from an empty file of size 0.
    EXPECT_EQ(FileSizeOf(folder + L"\\none.img"), -1);
}

// The sizes a picked or dropped image may have: every floppy format the
// loader emulates, and nothing a byte off or between them.
TEST(IsFloppyImageFile, EveryFloppyFormatAndNoOtherSize) {
    std::wstring folder = Fresh(L"image-size");
    // Seven sizes are accepted. Some of the refused ones are a single byte off, such as 368641 and
    // 737279. Others are a whole 512-byte sector off: 1474048 is 1474560 - 512 and 1720832 is
    // 1720320 + 512. A check that rounded to sectors or tested a range would fail here.
    const struct {
        long size;
        bool accepted;
    } cases[] = {{368640, true},   {737280, true},   {1228800, true},  {1474560, true},  {1720320, true},
                 {1763328, true},  {2949120, true},  {0, false},       {512, false},     {163840, false},
                 {327680, false},  {368641, false},  {737279, false},  {1261568, false}, {1474561, false},
                 {1474048, false}, {1720832, false}, {2949121, false}, {5898240, false}};
    for (const auto& c : cases) {
        // The size is part of the file's name, so each case has a file of its own.
        const std::wstring image = folder + L"\\" + std::to_wstring(c.size) + L".img";
        files::MakeFile(image, c.size);
        EXPECT_EQ(IsFloppyImageFile(image), c.accepted) << c.size << " bytes";
    }
    EXPECT_FALSE(IsFloppyImageFile(folder + L"\\none.img"));
}

TEST(ExtractResourceToFile, WritesTheBytesOverAnEarlierFile) {
    std::wstring folder = Fresh(L"extract");
    std::wstring file = folder + L"\\payload.bin";
    // This text has 43 bytes and the resource 32, so writing without cutting the file first would
    // leave 11 old bytes at the end.
    files::WriteBytes(file, "an older, longer file that must go entirely");
    SetFileAttributesChecked(file, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(ExtractResourceToFile(L"testdata", file));
    // The length is given because the data holds a NUL; without it the string would end after
    // "payload".
    EXPECT_EQ(files::ReadBytes(file), std::string("payload\0with a NUL and \xff bytes\r\n", 32));
}

TEST(ExtractResourceToFile, MissingResourceRaises) {
    try {
        // The resource's name appears in the message, so the check below compares the full text.
        ExtractResourceToFile(L"nothing", Fresh(L"extract-missing") + L"\\x");
        FAIL() << "no error raised";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message, L"Resource nothing not found");
    }
}

TEST(CopyImage, AnImageThatIsItsCopyIsLeftAlone) {
    std::wstring folder = Fresh(L"copy");
    std::wstring image = folder + L"\\a.img";
    files::MakeFile(image, 1474560);
    // The copy's path differs from the image's only in the case of its letters, so it names the
    // same file on Windows. Opening it for writing as a new file would empty the image before it
    // was read.
    CopyResult result = CopyImage(image, ImageCopyPath(folder + L"\\A.IMG", folder));
    EXPECT_TRUE(result.ok);
    // A skipped copy is still a success: both flags are set, and a caller that looks only at ok
    // carries on.
    EXPECT_TRUE(result.skipped);
    EXPECT_EQ(FileSizeOf(image), 1474560);
}

// An image larger than a piece of the copy (1 MB) and not a whole number
// of them comes out byte for byte, over an earlier, longer file.
TEST(CopyImage, CopiesAnImageOfSeveralPiecesByteForByte) {
    std::wstring folder = Fresh(L"copy-pieces");
    std::wstring image = folder + L"\\disk.img", copy = folder + L"\\copy.img";
    // (5 << 19) + 3 is 2,621,443 bytes: two pieces of 1 MB and a last one of 524,291.
    files::MakeFile(image, (5 << 19) + 3);
    // The earlier copy has 4,194,304 bytes, so it must be cut to the new length or its old end
    // would remain.
    files::MakeFile(copy, 4 << 20);
    CopyResult result = CopyImage(image, copy);
    EXPECT_TRUE(result.ok) << files::Utf8(result.reason);
    EXPECT_FALSE(result.skipped);
    EXPECT_TRUE(files::ReadBytes(copy) == files::ReadBytes(image));
}

TEST(ImageCopyPath, TakesTheExtensionImg) {
    // The old extension is replaced, a missing one is added, and a root folder gets no second
    // separator. In the last case the dot belongs to the folder x.y and must not be taken for the
    // start of an extension.
    EXPECT_EQ(ImageCopyPath(L"E:\\x\\disk.ima", L"C:\\BOOT"), L"C:\\BOOT\\disk.img");
    EXPECT_EQ(ImageCopyPath(L"E:\\x\\disk.ima", L"C:\\"), L"C:\\disk.img");
    EXPECT_EQ(ImageCopyPath(L"E:\\x\\disk", L"C:\\BOOT"), L"C:\\BOOT\\disk.img");
    EXPECT_EQ(ImageCopyPath(L"E:\\x.y\\disk", L"C:\\BOOT"), L"C:\\BOOT\\disk.img");
}

// One separator between a folder and a name, however the folder ends:
// a drive root as the folder picker gives it, a folder typed with a
// trailing separator, a bare drive.
TEST(JoinPath, OneSeparator) {
    // Only separators at the folder's end are dropped, so the forward slash inside C:/BOOT/ stays.
    // The bare drive needs its separator too: C:x.bin would mean a file in the current folder of
    // that drive.
    const struct {
        const wchar_t* folder;
        const wchar_t* joined;
    } cases[] = {
        {L"C:\\BOOT", L"C:\\BOOT\\x.bin"},     {L"C:\\", L"C:\\x.bin"},
        {L"C:\\BOOT\\", L"C:\\BOOT\\x.bin"}, {L"C:\\BOOT\\\\", L"C:\\BOOT\\x.bin"},
        {L"C:/BOOT/", L"C:/BOOT\\x.bin"},       {L"C:", L"C:\\x.bin"},
        {L"\\\\host\\share\\", L"\\\\host\\share\\x.bin"}, {L"BOOT", L"BOOT\\x.bin"},
    };
    // Both sides are turned into UTF-8 so that a failure prints readable paths.
    for (const auto& c : cases) EXPECT_EQ(files::Utf8(JoinPath(c.folder, L"x.bin")), files::Utf8(c.joined)) << files::Utf8(c.folder);
}

TEST(ShutdownSystem, TestSwitchRecordsInsteadOfRestarting) {
    std::wstring log = Fresh(L"shutdown") + L"\\log.txt";
    // The variable must be set before the call; it is what turns the restart into a line in the
    // log.
    SetEnvironmentVariableW(SHUTDOWN_LOG_VARIABLE, log.c_str());
    EXPECT_TRUE(ShutdownSystem(EWX_REBOOT));
    // The variable is taken away again so that it does not reach later tests or the children they
    // start.
    SetEnvironmentVariableW(SHUTDOWN_LOG_VARIABLE, nullptr);
    // EWX_REBOOT has the value 2, and the log shows the flags in hexadecimal.
    EXPECT_EQ(files::ReadBytes(log), "ExitWindowsEx 0x2\r\n");
}

// The expected menu-text verdicts hold for this code page, so a session started with another one
// shows up here by name.
TEST(CodePage, TheSessionRunsWithCodePage936) { EXPECT_EQ(GetACP(), 936u); }

}  // namespace
