// The boot file editor's text against the file's bytes: a file opened, its
// shown lines edited as a user would, saved: every line not changed comes
// back byte for byte with its own line end, whatever bytes it holds; a
// change that would lose bytes the code page cannot show is refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EditorText.h"
#include "files.h"

namespace {

// In this double-byte code page a lead byte such as \xB0 needs a fitting second byte after it, so
// stray bytes can have no character of their own.
constexpr unsigned CHINESE = 936;
// One byte to a character: the line that is refused in 936 when changed can be edited freely here,
// as "latin1_shown_exactly_in_1252" checks.
constexpr unsigned WESTERN = 1252;

using Lines = std::vector<std::wstring>;
using Edit = std::function<void(Lines&)>;

// The text as the edit control would hand it back: CR LF between lines whatever ends the file has,
// and none after the last, so {"a", "b"} gives "a\r\nb". The file's own ends can then come back
// only from the loaded EditorText.
std::wstring Joined(const Lines& lines) {
    std::wstring text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? L"\r\n" : L"") + lines[i];
    return text;
}

// Copies only what is shown. The line ends and the exact flags stay behind in the EditorText, so
// an edit cannot touch them.
Lines Split(const EditorText& text) {
    Lines lines;
    for (const FileLine& line : text.lines) lines.push_back(line.shown);
    return lines;
}

// Bytes as text for failure messages: printable ASCII as it is, the rest
// in hexadecimal.
std::string Visible(const std::string& bytes) {
    // The bytes go through unsigned char: a negative char would fail the range test as well, but
    // print as FFFFFFE9 instead of E9. A CR LF comes out as \x0D\x0A, which makes a wrong line end
    // visible in the failure message.
    std::string out;
    char hex[8];
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
        else {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// The edits count lines from 0 and capture by value, because they sit in the case table long after
// this call has returned. at() throws when the case names a line that the split did not give.
Edit Replace(size_t line, std::wstring text) {
    return [=](Lines& lines) { lines.at(line) = text; };
}
// A line equal to the number of lines appends: Insert(2, ...) on "a\nb" adds a third. Anything
// greater is out of range and is not checked.
Edit Insert(size_t line, std::wstring text) {
    return [=](Lines& lines) { lines.insert(lines.begin() + static_cast<long>(line), text); };
}
// The line must exist, since erase does not check it.
Edit Remove(size_t line) {
    return [=](Lines& lines) { lines.erase(lines.begin() + static_cast<long>(line)); };
}
Edit Prefix(size_t line, std::wstring text) {
    return [=](Lines& lines) { lines.at(line) = text + lines.at(line); };
}

const std::string HEAD = "[boot loader]\r\ntimeout=0\r\n[operating systems]\r\n";
// HEAD as it must be saved after Replace(1, L"timeout=30").
const std::string HEAD_30 = "[boot loader]\r\ntimeout=30\r\n[operating systems]\r\n";
// Has no line end of its own; the cases add it. The \xA1 stands right before the closing quote, to
// show whether a lead byte without a partner takes the quote with it.
const std::string LATIN1_LINE = "C:\\X.BIN=\"Windows XP \xE9t\xE9 \xFF\xFE \x80 \xA1\" /fastdetect";
// 由Quorvex启动 in code page 936.
const std::string CHINESE_LINE = "C:\\BOOT\\A.BIN=\"\xD3\xC9Quorvex\xC6\xF4\xB6\xAF\"";

struct TextCase {
    const char* name;
    unsigned codePage;
    std::string before;
    Edit edit;
    SaveRefusal refusal;
    std::string after;  // the saved file (refusal None)
    size_t line = 0;    // the line named by ChangesUnshownBytes
};

class EditorBytes : public ::testing::TestWithParam<TextCase> {};

// Both saves start from the same loaded text, which is never edited itself: it is the record of
// the original bytes that the edited text is compared with.
TEST_P(EditorBytes, UntouchedLinesKeepTheirBytes) {
    const TextCase& c = GetParam();
    EditorText loaded = SplitForEditing(c.before, c.codePage);
    // Nothing changed: the file as it was.
    EditorSave same = BytesForSaving(loaded, loaded.Text(), c.codePage);
    // Stops here on a refusal, as the result of an edit says little when even the unchanged text
    // cannot be saved.
    ASSERT_EQ(same.refusal, SaveRefusal::None);
    EXPECT_EQ(Visible(same.bytes), Visible(c.before));

    Lines lines = Split(loaded);
    c.edit(lines);
    EditorSave save = BytesForSaving(loaded, Joined(lines), c.codePage);
    EXPECT_EQ(save.refusal, c.refusal);
    // A refused save must hand back no bytes at all, so there is no partial result to write.
    if (c.refusal == SaveRefusal::None) EXPECT_EQ(Visible(save.bytes), Visible(c.after));
    else EXPECT_TRUE(save.bytes.empty());
    if (c.refusal == SaveRefusal::ChangesUnshownBytes) EXPECT_EQ(save.line, c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EditorBytes,
    ::testing::Values(
        TextCase{"latin1_line_kept", CHINESE, HEAD + LATIN1_LINE + "\r\n", Replace(1, L"timeout=30"),
                 SaveRefusal::None, HEAD_30 + LATIN1_LINE + "\r\n"},
        TextCase{"latin1_line_changed_refused", CHINESE, HEAD + LATIN1_LINE + "\r\n", Prefix(3, L"x"),
                 SaveRefusal::ChangesUnshownBytes, "", 4},
        TextCase{"latin1_line_deleted", CHINESE, HEAD + LATIN1_LINE + "\r\nnext\r\n", Remove(3), SaveRefusal::None,
                 HEAD + "next\r\n"},
        TextCase{"latin1_line_moved_refused", CHINESE, HEAD + LATIN1_LINE + "\r\nnext\r\n",
                 [](Lines& l) { std::swap(l[0], l[3]); }, SaveRefusal::ChangesUnshownBytes, "", 1},
        TextCase{"latin1_shown_exactly_in_1252", WESTERN, HEAD + LATIN1_LINE + "\r\n",
                 Replace(3, L"C:\\X.BIN=\"\u00e9t\u00e9\""), SaveRefusal::None,
                 HEAD + "C:\\X.BIN=\"\xE9t\xE9\"\r\n"},
        TextCase{"ff_fe_kept", CHINESE, HEAD + "C:\\Y.BIN=\"\xFF\xFE\"\r\n", Prefix(0, L"; x\r\n"),
                 SaveRefusal::None, "; x\r\n" + HEAD + "C:\\Y.BIN=\"\xFF\xFE\"\r\n"},
        TextCase{"lone_lead_byte_at_line_end_kept", CHINESE, HEAD + "C:\\Z.BIN=\"abc\"\xB0\r\nlast\r\n",
                 Replace(4, L"after"), SaveRefusal::None, HEAD + "C:\\Z.BIN=\"abc\"\xB0\r\nafter\r\n"},
        TextCase{"lone_lead_byte_at_file_end_kept", CHINESE, HEAD + "tail\xB0", Replace(1, L"timeout=30"),
                 SaveRefusal::None, HEAD_30 + "tail\xB0"},
        TextCase{"chinese_line_kept", CHINESE, HEAD + CHINESE_LINE + "\r\n", Replace(1, L"timeout=30"),
                 SaveRefusal::None, HEAD_30 + CHINESE_LINE + "\r\n"},
        TextCase{"chinese_line_changed", CHINESE, HEAD + CHINESE_LINE + "\r\n",
                 Replace(3, L"C:\\BOOT\\A.BIN=\"软盘\""), SaveRefusal::None,
                 HEAD + "C:\\BOOT\\A.BIN=\"\xC8\xED\xC5\xCC\"\r\n"},
        TextCase{"cr_only_lines", CHINESE, "[boot loader]\rtimeout=0\r[operating systems]\rC:\\A=\"a\"\r",
                 Replace(1, L"timeout=30"), SaveRefusal::None,
                 "[boot loader]\rtimeout=30\r[operating systems]\rC:\\A=\"a\"\r"},
        TextCase{"lf_only_lines", CHINESE, "[boot loader]\ntimeout=0\n[operating systems]\nC:\\A=\"a\"\n",
                 Replace(1, L"timeout=30"), SaveRefusal::None,
                 "[boot loader]\ntimeout=30\n[operating systems]\nC:\\A=\"a\"\n"},
        TextCase{"mixed_ends_and_no_last_end", CHINESE, "a\r\nb\rc\nd", Replace(0, L"A"), SaveRefusal::None,
                 "A\r\nb\rc\nd"},
        TextCase{"new_line_takes_the_files_end", CHINESE, "a\nb\n", Insert(1, L"new"), SaveRefusal::None,
                 "a\nnew\nb\n"},
        TextCase{"replaced_line_keeps_its_end", CHINESE, "a\r\nb\nc\r\n", Replace(1, L"B"), SaveRefusal::None,
                 "a\r\nB\nc\r\n"},
        TextCase{"line_added_after_an_unended_last", CHINESE, "a\nb", Insert(2, L"c"), SaveRefusal::None,
                 "a\nb\nc"},
        TextCase{"nul_byte_kept", CHINESE, "x=\"a" + std::string(1, '\0') + "b\"\r\ny\r\n", Replace(1, L"z"),
                 SaveRefusal::None, "x=\"a" + std::string(1, '\0') + "b\"\r\nz\r\n"},
        TextCase{"utf8_bytes_kept", CHINESE, "name=\"caf\xC3\xA9\"\r\nend\r\n", Replace(1, L"END"),
                 SaveRefusal::None, "name=\"caf\xC3\xA9\"\r\nEND\r\n"},
        TextCase{"text_outside_the_code_page_refused", CHINESE, HEAD, Prefix(0, L"\u0e01"),
                 SaveRefusal::NotInCodePage, ""},
        TextCase{"empty_file_gets_a_line", CHINESE, "", Replace(0, L"[boot loader]"), SaveRefusal::None,
                 "[boot loader]"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the editor shows: a line in the code page as the boot loader reads
// it, each byte the code page cannot show as one mark, none swallowing the
// byte after it (the closing quote stays).
TEST(EditorText, ShowsEachUnshownByteAsOneMark) {
    EditorText text = SplitForEditing(HEAD + LATIN1_LINE + "\r\n" + CHINESE_LINE, CHINESE);
    // The last line has no end, so nothing follows it. The assertion also guards the indices 3 and
    // 4 below.
    ASSERT_EQ(text.lines.size(), 5u);
    const FileLine& latin1 = text.lines[3];
    EXPECT_FALSE(latin1.exact);
    EXPECT_EQ(latin1.end, "\r\n");
    EXPECT_NE(latin1.shown.find(L"\" /fastdetect"), std::wstring::npos) << files::Utf8(latin1.shown);
    // The 10 characters up to the opening quote and the 11 of "Windows XP " come before the first
    // \xE9, so they must show unchanged.
    EXPECT_EQ(latin1.shown.substr(0, 21), L"C:\\X.BIN=\"Windows XP ");
    EXPECT_EQ(files::Utf8(text.lines[4].shown), "C:\\BOOT\\A.BIN=\"由Quorvex启动\"");
    EXPECT_TRUE(text.lines[4].exact);
    EXPECT_EQ(text.lines[4].end, "");
    // Counted from 1, like the line in a refusal: index 3 is reported as 4.
    EXPECT_EQ(text.InexactLines(), std::vector<size_t>{4});
}

TEST(EditorText, CharactersOutsideTheCodePageOnceEach) {
    // In order of first appearance: the first Thai letter occurs twice and is listed once, while 软
    // is in the code page and left out.
    EXPECT_EQ(CharactersOutsideCodePage(L"a\u0e01b\u0e01\u0e02软", CHINESE), L"\u0e01\u0e02");
    // Two wchar_t units on Windows, which must come back together as one character and not as
    // halves.
    EXPECT_EQ(CharactersOutsideCodePage(L"\U0001F600", CHINESE), L"\U0001F600");
    EXPECT_EQ(CharactersOutsideCodePage(L"软盘 abc", CHINESE), L"");
}

}  // namespace
