// The boot file editor driven as a person would drive it, opened from the
// main window's edit button: loading, saving with the file's attributes and
// its bytes in the ANSI code page, the close query, the clipboard and the
// status clock.
#include "gui_fixture.h"

#include <commctrl.h>

#include <regex>

namespace {

using namespace setup_gui;

const std::wstring EDITOR_CAPTION = L"启动文件编辑器";
constexpr DWORD HSR = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;

// A BOOT.ini whose menu line is Chinese, in code page 936 as the boot
// loader reads it.
std::string Cp936(const std::wstring& text) {
    int length = WideCharToMultiByte(936, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(936, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), length, nullptr, nullptr);
    return bytes;
}
const std::wstring CHINESE_BOOT_INI =
    L"[boot loader]\r\ntimeout=30\r\ndefault=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n"
    L"[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"Microsoft Windows XP\" /fastdetect\r\n"
    L"C:\\BOOT\\FLOPPY.BIN=\"由Quorvex启动：软盘映象\"\r\n";

class Editor : public SetupGui {
protected:
    // Starts the program, names the file in the boot-file field and presses
    // the edit button; the editor's window (nullptr when none came).
    HWND OpenEditor(const std::wstring& field) {
        Start();
        app_->SetField(IDC_BOOT_FILE, field);
        app_->Click(IDC_OPEN_EDITOR);
        return editor_ = app_->WaitDialog(EDITOR_CAPTION, 30s);
    }
    HWND Memo() const { return GetDlgItem(editor_, IDC_EDIT_TEXT); }
    std::wstring MemoText() const { return gui::WindowText(Memo()); }
    // Keys typed into the text (at the caret, which starts at the top).
    void Type(const std::wstring& keys) {
        for (wchar_t c : keys) PostMessageW(Memo(), WM_CHAR, c, 1);
        app_->Settle();
    }
    // A command as the menu and the button bar send it.
    void Do(int command) {
        PostMessageW(editor_, WM_COMMAND, MAKEWPARAM(command, 0), 0);
        app_->Settle();
    }
    bool SaveEnabled() const {
        return SendMessageW(GetDlgItem(editor_, IDC_EDIT_TOOLBAR), TB_ISBUTTONENABLED, CMD_EDIT_SAVE, 0) != 0;
    }
    bool EditorOpen() const { return IsWindow(editor_) && IsWindowVisible(editor_); }

    HWND editor_ = nullptr;
};

// Load + Save without changes keeps every byte; the path is taken without
// the blanks around it; Save is enabled exactly while the text is changed.
TEST_F(Editor, ChineseBootFileComesBackByteForByte) {
    std::wstring path = work_ + L"\\boot.ini";
    const std::string bytes = Cp936(CHINESE_BOOT_INI);
    files::WriteBytes(path, bytes);
    ASSERT_NE(OpenEditor(L"  " + path + L" "), nullptr) << "no editor";
    EXPECT_EQ(files::Utf8(MemoText()), files::Utf8(CHINESE_BOOT_INI));
    EXPECT_FALSE(SaveEnabled()) << "nothing changed yet";
    Picture(L"editor");
    Type(L"x");
    EXPECT_TRUE(SaveEnabled());
    Type(L"\b");  // the text is as loaded again, but it was changed
    EXPECT_EQ(files::Utf8(MemoText()), files::Utf8(CHINESE_BOOT_INI));
    EXPECT_TRUE(SaveEnabled());
    Do(CMD_EDIT_SAVE);
    ExpectNoBox();
    EXPECT_FALSE(SaveEnabled()) << "saved";
    EXPECT_EQ(files::ReadBytes(path), bytes);
    EXPECT_FALSE(files::Exists(path + L".quorvex-new"));
}

// A name that is no file: its message (the name without blanks), no editor.
TEST_F(Editor, MissingFileIsNamedAndNoEditorOpens) {
    for (const std::wstring& field : {work_ + L"\\none.ini", L" " + work_ + L"\\none.ini  ", std::wstring()}) {
        if (!app_) Start();
        app_->SetField(IDC_BOOT_FILE, field);
        app_->Click(IDC_OPEN_EDITOR);
        std::wstring shown = field.empty() ? L"" : work_ + L"\\none.ini";
        ExpectBox(L"文件[" + shown + L"]不存在", CAPTION_ERROR);
        EXPECT_EQ(app_->WaitDialog(EDITOR_CAPTION, 300ms), nullptr);
    }
}

TEST_F(Editor, ReloadDiscardsEditsWithoutAsking) {
    std::wstring path = work_ + L"\\boot.ini";
    files::WriteBytes(path, XP_BOOT_INI);
    ASSERT_NE(OpenEditor(path), nullptr);
    Type(L"zz");
    EXPECT_TRUE(SaveEnabled());
    Do(CMD_EDIT_RELOAD);
    ExpectNoBox();
    EXPECT_EQ(files::Utf8(MemoText()), XP_BOOT_INI);
    EXPECT_FALSE(SaveEnabled());
    EXPECT_EQ(files::ReadBytes(path), XP_BOOT_INI);
}

// Open: the file dialog's choice is loaded, and Save writes to it.
TEST_F(Editor, OpenLoadsTheFileChosenInTheDialog) {
    std::wstring first = work_ + L"\\boot.ini", other = work_ + L"\\other.txt";
    files::WriteBytes(first, XP_BOOT_INI);
    files::WriteBytes(other, "line one\r\nline two\r\n");
    ASSERT_NE(OpenEditor(first), nullptr);
    Do(CMD_EDIT_OPEN);
    HWND dialog = app_->WaitDialog(L"", 10s, editor_);
    ASSERT_NE(dialog, nullptr) << "no file dialog";
    HWND nameBox = GetDlgItem(dialog, 1148);  // the file name combo box
    if (nameBox == nullptr) nameBox = GetDlgItem(dialog, 1152);
    ASSERT_NE(nameBox, nullptr);
    SendMessageW(nameBox, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(other.c_str()));
    app_->Press(dialog, IDOK);
    ASSERT_TRUE(Eventually([&] { return MemoText() == L"line one\r\nline two\r\n"; })) << files::Utf8(MemoText());
    Type(L"0 ");
    Do(CMD_EDIT_SAVE);
    ExpectNoBox();
    EXPECT_EQ(files::ReadBytes(other), "0 line one\r\nline two\r\n");
    EXPECT_EQ(files::ReadBytes(first), XP_BOOT_INI);
}

struct AttributeCase {
    const char* name;
    DWORD attributes;
};

class EditorSave : public Editor, public ::testing::WithParamInterface<AttributeCase> {};

// Save replaces the text and leaves exactly the attributes the file had.
TEST_P(EditorSave, KeepsTheAttributes) {
    std::wstring path = work_ + L"\\boot.ini";
    files::WriteBytes(path, XP_BOOT_INI);
    const DWORD wanted = GetParam().attributes;
    // Hidden and system first: Wine loses them when read-only comes along.
    SetFileAttributesW(path.c_str(), (wanted & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_ARCHIVE);
    SetFileAttributesW(path.c_str(), wanted | FILE_ATTRIBUTE_ARCHIVE);
    ASSERT_EQ(files::Attributes(path) & HSR, wanted);
    ASSERT_NE(OpenEditor(path), nullptr);
    Type(L"; kept\r");
    Do(CMD_EDIT_SAVE);
    ExpectNoBox();
    EXPECT_FALSE(SaveEnabled());
    EXPECT_EQ(files::ReadBytes(path), "; kept\r\n" + XP_BOOT_INI);
    EXPECT_EQ(files::Attributes(path) & HSR, wanted);
    EXPECT_FALSE(files::Exists(path + L".quorvex-new"));
}

INSTANTIATE_TEST_SUITE_P(Table, EditorSave,
                         ::testing::Values(AttributeCase{"plain", 0},
                                           AttributeCase{"read_only", FILE_ATTRIBUTE_READONLY},
                                           AttributeCase{"hidden_system", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
                                           AttributeCase{"hidden_system_read_only", HSR}),
                         [](const auto& info) { return std::string(info.param.name); });

// The file went away while it was open: Save makes no new one and the text
// stays changed.
TEST_F(Editor, SaveAfterTheFileWasDeletedDoesNothing) {
    std::wstring path = work_ + L"\\boot.ini";
    files::WriteBytes(path, XP_BOOT_INI);
    ASSERT_NE(OpenEditor(path), nullptr);
    Type(L"x");
    files::RemoveTree(path);
    Do(CMD_EDIT_SAVE);
    ExpectNoBox();
    EXPECT_FALSE(files::Exists(path));
    EXPECT_TRUE(SaveEnabled()) << "still modified";
    EXPECT_EQ(files::Utf8(MemoText()), "x" + XP_BOOT_INI);
}

// A save that cannot be done says so with the file's name; the file, the
// text and the modified state stay.
TEST_F(Editor, FailedSaveIsReportedAndLosesNothing) {
    std::wstring path = work_ + L"\\boot.ini";
    files::WriteBytes(path, XP_BOOT_INI);
    CreateDirectoryW((path + L".quorvex-new").c_str(), nullptr);  // nothing can be written beside it
    ASSERT_NE(OpenEditor(path), nullptr);
    Type(L"x");
    Do(CMD_EDIT_SAVE);
    gui::Box box = app_->WaitBox();
    ASSERT_TRUE(box) << "no message";
    std::wstring start = L"无法保存文件[" + path + L"]：";
    EXPECT_EQ(files::Utf8(box.text.substr(0, start.size())), files::Utf8(start)) << files::Utf8(box.text);
    EXPECT_EQ(files::Utf8(box.caption), files::Utf8(CAPTION_ERROR));
    app_->Press(box.window, IDOK);
    EXPECT_TRUE(EditorOpen());
    EXPECT_TRUE(SaveEnabled());
    EXPECT_EQ(files::Utf8(MemoText()), "x" + XP_BOOT_INI);
    EXPECT_EQ(files::ReadBytes(path), XP_BOOT_INI);
}

// A file that cannot be read (another program holds it locked): Reload
// says so with its name, and the text and its changes stay.
TEST_F(Editor, UnreadableFileOnReloadKeepsTheText) {
    std::wstring path = work_ + L"\\boot.ini";
    files::WriteBytes(path, XP_BOOT_INI);
    ASSERT_NE(OpenEditor(path), nullptr);
    Type(L"x");
    HANDLE lock = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    Do(CMD_EDIT_RELOAD);
    gui::Box box = app_->WaitBox();
    CloseHandle(lock);
    ASSERT_TRUE(box) << "no message";
    std::wstring start = L"无法读取文件[" + path + L"]：";
    EXPECT_EQ(files::Utf8(box.text.substr(0, start.size())), files::Utf8(start)) << files::Utf8(box.text);
    app_->Press(box.window, IDOK);
    EXPECT_EQ(files::Utf8(MemoText()), "x" + XP_BOOT_INI);
    EXPECT_TRUE(SaveEnabled());
}

// Text that the ANSI code page cannot hold would reach the file as
// question marks: Save refuses it, names the characters and keeps all.
TEST_F(Editor, TextOutsideTheCodePageIsNotSaved) {
    std::wstring path = work_ + L"\\boot.ini";
    files::WriteBytes(path, XP_BOOT_INI);
    ASSERT_NE(OpenEditor(path), nullptr);
    Type(L"\u0e01\u0e02");  // Thai, which code page 936 lacks
    Do(CMD_EDIT_SAVE);
    ExpectBox(L"文件[" + path + L"]中含有本系统的代码页无法表示的字符[\u0e01\u0e02]，没有保存", CAPTION_ERROR);
    EXPECT_EQ(files::ReadBytes(path), XP_BOOT_INI);
    EXPECT_TRUE(SaveEnabled());
    EXPECT_TRUE(EditorOpen());
}

// Files whose bytes the code page cannot all show, or whose lines end
// otherwise than in CR LF, opened, one line changed by typing at its start,
// saved: every other line comes back byte for byte; a change to a line
// holding bytes the code page cannot show is refused with its message and
// the file stays as it was.
struct BytesCase {
    const char* name;
    std::string before;
    int line;           // the line typed into, from 0
    std::string after;  // the file after the save; "" when the save is refused
    int refusedLine = 0;  // the line the message names, from 1
};

const std::string INI_HEAD = "[boot loader]\r\ntimeout=30\r\n[operating systems]\r\n";
const std::string LATIN1 = "C:\\X.BIN=\"Windows XP \xE9t\xE9 \xFF\xFE \x80 \xA1\" /fastdetect\r\n";

class EditorBytes : public Editor, public ::testing::WithParamInterface<BytesCase> {};

TEST_P(EditorBytes, UntouchedLinesComeBackByteForByte) {
    const BytesCase& c = GetParam();
    std::wstring path = work_ + L"\\boot.ini";
    files::WriteBytes(path, c.before);
    ASSERT_NE(OpenEditor(path), nullptr);
    LRESULT start = SendMessageW(Memo(), EM_LINEINDEX, c.line, 0);
    ASSERT_GE(start, 0);
    SendMessageW(Memo(), EM_SETSEL, start, start);
    Type(L"; ");
    Do(CMD_EDIT_SAVE);
    if (c.after.empty()) {
        ExpectBox(L"文件[" + path + L"]第" + std::to_wstring(c.refusedLine) +
                      L"行含有本系统的代码页无法显示的字节（显示为“\uFFFD”），修改这一行会改变这些字节，没有保存。"
                      L"请恢复这一行，或者整行删除后重新输入",
                  CAPTION_ERROR);
        EXPECT_EQ(files::ReadBytes(path), c.before);
        EXPECT_TRUE(SaveEnabled());
        EXPECT_TRUE(EditorOpen());
    } else {
        ExpectNoBox();
        EXPECT_FALSE(SaveEnabled());
        EXPECT_EQ(files::ReadBytes(path), c.after);
    }
    EXPECT_FALSE(files::Exists(path + L".quorvex-new"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, EditorBytes,
    ::testing::Values(
        BytesCase{"latin1_letters", INI_HEAD + LATIN1, 1,
                  "[boot loader]\r\n; timeout=30\r\n[operating systems]\r\n" + LATIN1},
        BytesCase{"latin1_line_itself_refused", INI_HEAD + LATIN1, 3, "", 4},
        BytesCase{"ff_fe", INI_HEAD + "C:\\Y.BIN=\"\xFF\xFE\"\r\nC:\\Z.BIN=\"z\"\r\n", 4,
                  INI_HEAD + "C:\\Y.BIN=\"\xFF\xFE\"\r\n; C:\\Z.BIN=\"z\"\r\n"},
        BytesCase{"lone_lead_byte_at_line_end", INI_HEAD + "C:\\Y.BIN=\"y\"\xB0\r\nC:\\Z.BIN=\"z\"\r\n", 0,
                  "; " + INI_HEAD + "C:\\Y.BIN=\"y\"\xB0\r\nC:\\Z.BIN=\"z\"\r\n"},
        BytesCase{"valid_chinese_line", INI_HEAD + Cp936(L"C:\\Y.BIN=\"由Quorvex启动\"\r\n"), 2,
                  "[boot loader]\r\ntimeout=30\r\n; [operating systems]\r\n" + Cp936(L"C:\\Y.BIN=\"由Quorvex启动\"\r\n")},
        BytesCase{"cr_only_lines", "[boot loader]\rtimeout=30\r[operating systems]\rC:\\Y.BIN=\"y\"\r", 1,
                  "[boot loader]\r; timeout=30\r[operating systems]\rC:\\Y.BIN=\"y\"\r"},
        BytesCase{"lf_only_lines", "[boot loader]\ntimeout=30\n[operating systems]\nC:\\Y.BIN=\"\xE9\"\n", 3,
                  ""  /* the line holds a byte the code page cannot show */, 4},
        BytesCase{"lf_only_lines_other_changed",
                  "[boot loader]\ntimeout=30\n[operating systems]\nC:\\Y.BIN=\"\xE9\"\n", 2,
                  "[boot loader]\ntimeout=30\n; [operating systems]\nC:\\Y.BIN=\"\xE9\"\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// About: the shell's About box named after the editor.
TEST_F(Editor, AboutShowsTheShellAboutBox) {
    std::wstring path = work_ + L"\\boot.ini";
    files::WriteBytes(path, XP_BOOT_INI);
    ASSERT_NE(OpenEditor(path), nullptr);
    Do(CMD_EDIT_ABOUT);
    HWND shell = app_->WaitDialog(L"", 10s, editor_);
    ASSERT_NE(shell, nullptr) << "no About box";
    std::string title = files::Utf8(gui::WindowText(shell));
    EXPECT_NE(title.find("启动文件编辑器"), std::string::npos) << title;
    // The shell says "About" itself: the name comes once, without a second one.
    for (const char* about : {"关于", "About"}) {
        size_t first = title.find(about);
        EXPECT_TRUE(first == std::string::npos || title.find(about, first + 1) == std::string::npos) << title;
    }
    app_->Press(shell, IDOK);
    EXPECT_TRUE(EditorOpen());
}

// The shortcuts, pressed on the keyboard in the text: Ctrl+S saves, Ctrl+L
// reloads, Ctrl+E exits (asking first).
TEST_F(Editor, ShortcutsFromTheKeyboard) {
    std::wstring path = work_ + L"\\boot.ini";
    files::WriteBytes(path, XP_BOOT_INI);
    ASSERT_NE(OpenEditor(path), nullptr);
    SetForegroundWindow(editor_);
    auto press = [&](WORD key) {
        INPUT keys[4] = {};
        for (INPUT& input : keys) input.type = INPUT_KEYBOARD;
        keys[0].ki.wVk = VK_CONTROL;
        keys[1].ki.wVk = key;
        keys[2].ki.wVk = key;
        keys[2].ki.dwFlags = KEYEVENTF_KEYUP;
        keys[3].ki.wVk = VK_CONTROL;
        keys[3].ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(4, keys, sizeof(INPUT));
        app_->Settle();
    };
    Type(L"x");
    press('S');
    EXPECT_TRUE(Eventually([&] { return files::ReadBytes(path) == "x" + XP_BOOT_INI; })) << "Ctrl+S";
    Type(L"y");
    press('L');
    EXPECT_TRUE(Eventually([&] { return files::Utf8(MemoText()) == "x" + XP_BOOT_INI; })) << "Ctrl+L";
    Type(L"z");
    press('E');
    gui::Box question = app_->WaitBox();
    ASSERT_TRUE(question) << "Ctrl+E: no question";
    app_->Press(question.window, IDNO);
    EXPECT_TRUE(Eventually([&] { return !EditorOpen(); }));
}

struct CloseCase {
    const char* name;
    bool change;
    int answer;  // 0: no question expected
    bool closes;
    bool saved;
};

class EditorClose : public Editor, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(EditorClose, AsksWhenChanged) {
    const CloseCase& c = GetParam();
    std::wstring path = work_ + L"\\boot.ini";
    files::WriteBytes(path, XP_BOOT_INI);
    ASSERT_NE(OpenEditor(path), nullptr);
    if (c.change) Type(L"x");
    Do(CMD_EDIT_EXIT);
    if (c.answer != 0) {
        gui::Box question = app_->WaitBox();
        ASSERT_TRUE(question) << "no question";
        EXPECT_EQ(files::Utf8(question.text), "文件以被修改，退出前保存么?");
        EXPECT_EQ(files::Utf8(question.caption), files::Utf8(CAPTION_INFO));
        app_->Press(question.window, c.answer);
    }
    ExpectNoBox();
    EXPECT_EQ(!Eventually([&] { return !EditorOpen(); }, c.closes ? 5s : 500ms), !c.closes);
    EXPECT_EQ(files::ReadBytes(path), c.saved ? "x" + XP_BOOT_INI : XP_BOOT_INI);
}

INSTANTIATE_TEST_SUITE_P(Table, EditorClose,
                         ::testing::Values(CloseCase{"unchanged", false, 0, true, false},
                                           CloseCase{"yes_saves", true, IDYES, true, true},
                                           CloseCase{"no_discards", true, IDNO, true, false},
                                           CloseCase{"cancel_stays", true, IDCANCEL, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// "open with its program": the file as it is on the disk goes to the
// program of its type; the changed text is not saved first.
TEST_F(Editor, OpensTheFileWithItsProgram) {
    std::wstring path = work_ + L"\\boot.ini", record = work_ + L"\\opened.txt";
    files::WriteBytes(path, XP_BOOT_INI);
    FileTypeStandIn program(L".ini", record);
    ASSERT_NE(OpenEditor(path), nullptr);
    Type(L"x");
    Do(CMD_EDIT_OPEN_WITH_PROGRAM);
    ASSERT_TRUE(Eventually([&] { return files::Exists(record); }, 10s)) << "not opened";
    EXPECT_TRUE(Eventually([&] { return files::ReadBytes(record) == files::Utf8(path); })) << files::ReadBytes(record);
    EXPECT_EQ(files::ReadBytes(path), XP_BOOT_INI);
    EXPECT_TRUE(SaveEnabled());
}

TEST_F(Editor, CopyPutsTheWholeTextOnTheClipboard) {
    std::wstring path = work_ + L"\\boot.ini";
    files::WriteBytes(path, Cp936(CHINESE_BOOT_INI));
    ASSERT_NE(OpenEditor(path), nullptr);
    Do(CMD_EDIT_COPY);
    std::wstring copied;
    ASSERT_TRUE(Eventually([&] {
        if (!OpenClipboard(nullptr)) return false;
        HANDLE data = GetClipboardData(CF_UNICODETEXT);
        if (data != nullptr) {
            copied = static_cast<const wchar_t*>(GlobalLock(data));
            GlobalUnlock(data);
        }
        CloseClipboard();
        return !copied.empty();
    }));
    EXPECT_EQ(files::Utf8(copied), files::Utf8(CHINESE_BOOT_INI));
}

// The status bar's first panel shows the time, once a second.
TEST_F(Editor, StatusClockTicksInItsFormat) {
    std::wstring path = work_ + L"\\boot.ini";
    files::WriteBytes(path, XP_BOOT_INI);
    ASSERT_NE(OpenEditor(path), nullptr);
    HWND status = GetDlgItem(editor_, IDC_EDIT_STATUS);
    auto shown = [&] {
        std::wstring text = gui::WindowText(status);
        if (!text.empty() && text[0] == L'\t') text.erase(0, 1);  // the centring tab
        return files::Utf8(text);
    };
    const std::regex clock("当前时间：[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}");
    ASSERT_TRUE(Eventually([&] { return std::regex_match(shown(), clock); }, 3s)) << shown();
    std::string first = shown();
    EXPECT_TRUE(Eventually([&] { return shown() != first; }, 3s)) << "the clock stands at " << first;
    EXPECT_TRUE(std::regex_match(shown(), clock)) << shown();
}

}  // namespace
