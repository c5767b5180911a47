// The setup on Windows Vista and later, under Wine told which Windows it
// is (per program, as Wine's own configuration does): the menu it takes
// by the version, the entry it makes through a stand-in bcdedit.exe placed
// where the system's one lies (the exact commands, the quoting of a Chinese
// text with blanks, the undoing after each failing step, the replacement
// on a second install, the timeout rule), and the refusals before anything
// is written: a UEFI machine, a save folder on another disk.
#include <algorithm>

#include "gui_fixture.h"

namespace {

using namespace setup_gui;

const std::wstring STANDIN_BCDEDIT = WindowsPath(L"" QUORVEX_STANDIN_BCDEDIT);
const std::string STORE_TIMEOUT_0 =
    "timeout\t0\norder\t{current}\nentry\t{current}\tapplication=osloader\tdescription=Windows 7\n";
const std::wstring BOOT_MANAGER_FIELD = L"Windows 启动管理器（BCD）";
const std::wstring UEFI_REFUSAL =
    L"这台电脑是以 UEFI 方式启动的。Quorvex 的启动代码是 16 位的 BIOS 程序，只有以 BIOS（传统，Legacy）"
    L"方式启动的电脑才能运行它，所以本次没有做任何改动。\r\n\r\n如何判断：Windows 8 及以后的系统，运行 msinfo32，"
    L"“系统摘要”中的“BIOS 模式”显示“传统”才可以使用，显示“UEFI”则不能；Windows 7 和 Vista，打开 "
    L"C:\\Windows\\Panther\\setupact.log，查找“Detected boot environment”，后面是 BIOS 才可以使用。";

// The last line counts with or without its newline: "a\nb\n" and "a\nb" both give two lines. Empty
// text gives none, while a blank line in the middle stays as an empty string.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// Wine's answer to the program's version question, for one program.
void SetWindowsVersion(const std::wstring& program, const std::wstring& version) {
    // The key is named after the program's file name, so one program can be told another Windows
    // while the test process keeps its own. The tests call this before Start, so that the program
    // meets the new version when it comes up.
    std::wstring key = L"Software\\Wine\\AppDefaults\\" + program;
    HKEY handle;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminating null: "win7" is (4 + 1) * 2 = 10 bytes.
    RegSetValueExW(handle, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                   static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

// Where the setup looks for the system's bcdedit.exe: System32, reached
// through Sysnative from a 32-bit process on a 64-bit system.
std::wstring SystemBcdeditPath() {
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    wchar_t folder[MAX_PATH];
    // File system redirection turns System32 into SysWOW64 for such a process. The Sysnative alias
    // gets round that but exists only for 32-bit processes, so neither path would serve both
    // cases.
    if (wow64) {
        GetWindowsDirectoryW(folder, MAX_PATH);
        return std::wstring(folder) + L"\\Sysnative\\bcdedit.exe";
    }
    GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder) + L"\\bcdedit.exe";
}

class BootManager : public SetupGui {
protected:
    void SetUp() override {
        SetupGui::SetUp();
        bcdedit_ = SystemBcdeditPath();
        // FALSE lets the copy replace a file left by a run that was cut short. If the copy fails,
        // the fatal failure keeps the test body from running, but TearDown still does.
        ASSERT_TRUE(CopyFileW(STANDIN_BCDEDIT.c_str(), bcdedit_.c_str(), FALSE));
        // Two programs need a version: tests that pass STANDIN_SETUP to Start change the one of
        // QuorvexStandin.exe, and the version table, which starts without it, changes the one of
        // Quorvex.exe.
        SetWindowsVersion(L"QuorvexStandin.exe", L"win7");
        SetWindowsVersion(L"Quorvex.exe", L"win7");
        files::WriteBytes(store(), STORE_TIMEOUT_0);
        files::MakeFile(work_ + L"\\a.img", SIZE_1440);
    }
    void TearDown() override {
        SetupGui::TearDown();
        DeleteFileW(bcdedit_.c_str());
        // The versions lie in the registry and outlive the process, so without this a later test
        // would find its program still on the Windows this test chose.
        SetWindowsVersion(L"QuorvexStandin.exe", L"winxp");
        SetWindowsVersion(L"Quorvex.exe", L"winxp");
    }
    std::wstring store() const { return work_ + L"\\store.txt"; }
    std::wstring log() const { return work_ + L"\\bcdedit.log"; }
    std::wstring save() const { return work_ + L"\\save here"; }
    // failAt is the number of the run that is to fail, counted from 1 over the whole test. Left
    // empty, the variable is not set at all and no run is made to fail.
    std::vector<std::pair<std::wstring, std::wstring>> Environment(const std::wstring& failAt = L"") const {
        std::vector<std::pair<std::wstring, std::wstring>> environment = {
            {L"QUORVEX_SHUTDOWN_LOG", work_ + L"\\shutdown.log"},
            {L"STANDIN_BCD_STORE", store()},
            {L"STANDIN_BCD_LOG", log()}};
        if (!failAt.empty()) environment.push_back({L"STANDIN_BCD_FAIL_AT", failAt});
        return environment;
    }
    // Fills the fields (not the boot-file field) and presses Apply.
    void PressApply(const std::wstring& text, const std::wstring& folder) {
        // The image is a.img in each call, so the files of the install are named a.*; a test that
        // wants a second install beside the first fills the fields itself with b.img.
        app_->SetField(IDC_IMAGE_FILE, work_ + L"\\a.img");
        app_->SetField(IDC_MENU_TEXT, text);
        app_->SetField(IDC_SAVE_FOLDER, folder);
        app_->Click(IDC_APPLY_BUTTON);
    }
    // The result window's text after closing it ("" when none came).
    std::wstring CloseResult() {
        HWND result = app_->WaitDialog(L"执行结果", 60s);
        if (result == nullptr) return L"";
        // The text has to be read before OK is pressed, since the window goes away with it.
        std::wstring memo = gui::WindowText(GetDlgItem(result, IDC_RESULT_OUTPUT));
        app_->Press(result, IDOK);
        return memo;
    }
    // A finished install shows two boxes in this order, the note of success and then a question.
    // No ends it there, so that the program stays up for the steps that follow in the test.
    void ExpectSuccessAndNo() {
        ExpectBox(L"设置成功", CAPTION_INFO);
        gui::Box question = app_->WaitBox();
        ASSERT_TRUE(question);
        app_->Press(question.window, IDNO);
    }
    // For installs that are to succeed. The failure tests call PressApply and CloseResult
    // themselves, because an error box comes in place of the two boxes expected here.
    std::wstring Install(const std::wstring& text) {
        PressApply(text, save());
        std::wstring memo = CloseResult();
        ExpectSuccessAndNo();
        return memo;
    }
    // The boot record's path on its partition, as the entry must name it.
    std::string RecordPath() const { return files::Utf8(files::ShortName(save() + L"\\a.bin").substr(2)); }
    std::string Identifier() const {
        // The first line of a.entry is the identifier, a GUID in braces: 32 hex digits, 4 hyphens
        // and 2 braces make the 38 characters the tests check. A second install of a.img writes
        // its own identifier here, so a test that needs the first must fetch it before.
        std::string text = files::ReadBytes(save() + L"\\a.entry");
        return text.substr(0, text.find('\r'));
    }

    std::wstring bcdedit_;
};

// ---- which menu ----------------------------------------------------------

struct VersionCase {
    const char* name;
    std::wstring version;
    // True expects the boot file field to name the boot manager, read-only and with its pick
    // button disabled; false expects the path of the BOOT.ini on D:, open to editing.
    bool bootManager;
};

class Versions : public BootManager, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(Versions, ChooseTheMenu) {
    // Start is called without STANDIN_SETUP below, so the version belongs to Quorvex.exe and not
    // to QuorvexStandin.exe as in the other tables.
    SetWindowsVersion(L"Quorvex.exe", GetParam().version);
    // The BOOT.ini is there in all three cases, so win7 and win10 show that the version decides
    // the menu and not the lack of a file.
    files::WriteBytes(BOOT_INI_ON_D, XP_BOOT_INI);
    Start();
    HWND field = app_->Control(IDC_BOOT_FILE);
    bool readOnly = (GetWindowLongW(field, GWL_STYLE) & ES_READONLY) != 0;
    if (GetParam().bootManager) {
        EXPECT_EQ(files::Utf8(app_->Field(IDC_BOOT_FILE)), files::Utf8(BOOT_MANAGER_FIELD));
        EXPECT_TRUE(readOnly);
        EXPECT_FALSE(IsWindowEnabled(app_->Control(IDC_PICK_BOOT_FILE)));
    } else {
        EXPECT_EQ(files::Utf8(app_->Field(IDC_BOOT_FILE)), files::Utf8(BOOT_INI_ON_D));
        EXPECT_FALSE(readOnly);
        EXPECT_TRUE(IsWindowEnabled(app_->Control(IDC_OPEN_EDITOR)));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Versions,
                         ::testing::Values(VersionCase{"xp", L"winxp", false}, VersionCase{"win7", L"win7", true},
                                           VersionCase{"win10", L"win10", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The edit button shows the boot manager's menu as bcdedit lists it.
TEST_F(BootManager, EditButtonShowsTheBootManagersMenu) {
    Start({}, Environment(), STANDIN_SETUP);
    app_->Click(IDC_OPEN_EDITOR);
    HWND view = app_->WaitDialog(L"Windows 启动管理器");
    ASSERT_NE(view, nullptr);
    std::string text = files::Utf8(gui::WindowText(GetDlgItem(view, IDC_BOOT_MENU_TEXT)));
    // rfind from position 0 can match only at the very start, so 0 means "begins with". The same
    // form is used in the tests below.
    EXPECT_EQ(text.rfind("命令：bcdedit /enum\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("displayorder            {current}"), std::string::npos) << text;
    EXPECT_NE(text.find("description             Windows 7"), std::string::npos) << text;
    EXPECT_NE(text.find("返回值：0"), std::string::npos) << text;
    app_->Press(view, IDOK);
    // One run and nothing but /enum: looking at the menu must not change it, which the untouched
    // store confirms.
    EXPECT_EQ(Lines(files::ReadBytes(log())), std::vector<std::string>{"/enum"});
    EXPECT_EQ(files::ReadBytes(store()), STORE_TIMEOUT_0);
}

// ---- the entry -----------------------------------------------------------

class Versioned : public BootManager, public ::testing::WithParamInterface<const wchar_t*> {};

// The commands in order, each argument as bcdedit's parser gives it back:
// the menu text with its blanks and Chinese whole in one argument.
TEST_P(Versioned, ExactCommandsAndTheEntryInTheStore) {
    SetWindowsVersion(L"QuorvexStandin.exe", GetParam());
    Start({}, Environment(), STANDIN_SETUP);
    // The blanks at both ends are part of the test. Quoting that trims them, or splits the text at
    // the inner ones, would change the /create line below.
    std::wstring memo = Install(L" 由 Quorvex 启动 ");
    std::string id = Identifier();
    ASSERT_EQ(id.size(), 38u) << id;
    std::string text = " \xE7\x94\xB1 Quorvex \xE5\x90\xAF\xE5\x8A\xA8 ";  // UTF-8
    // The boot manager's own settings are listed before anything is made. The entry gets its
    // device and path before it joins the display order, so the menu never holds one without them.
    // The timeout comes last, and only because this store starts with 0. The whole list is
    // compared, so an extra command fails the test as well.
    std::vector<std::string> expected = {
        "/enum\t{bootmgr}",
        "/create\t" + id + "\t/d\t" + text + "\t/application\tbootsector",
        "/set\t" + id + "\tdevice\tpartition=D:",
        "/set\t" + id + "\tpath\t" + RecordPath(),
        "/displayorder\t" + id + "\t/addlast",
        "/timeout\t30"};
    EXPECT_EQ(Lines(files::ReadBytes(log())), expected);
    std::string store = files::ReadBytes(this->store());
    // The new entry stands after {current}, so the installed Windows keeps its first place in the
    // menu.
    EXPECT_NE(store.find("order\t{current}\t" + id + "\n"), std::string::npos) << store;
    // The match runs from "entry" to the newline, so it pins each field, their order and the end
    // of the line. The path carries no drive letter, since the device field already names the
    // partition.
    EXPECT_NE(store.find("entry\t" + id + "\tapplication=bootsector\tdescription=" + text +
                         "\tdevice=partition=D:\tpath=" + RecordPath() + "\n"),
              std::string::npos)
        << store;
    EXPECT_NE(store.find("timeout\t30\n"), std::string::npos) << store;
    // Each command with its output and exit code in the result view.
    EXPECT_NE(memo.find(L"Windows 启动管理器："), std::wstring::npos) << files::Utf8(memo);
    // The view shows the command as it would be typed, with quotes round the text. The log above
    // holds the same argument after parsing, without them.
    EXPECT_NE(memo.find(L"命令：bcdedit /create " + std::wstring(id.begin(), id.end()) +
                        L" /d \" 由 Quorvex 启动 \" /application bootsector"),
              std::wstring::npos)
        << files::Utf8(memo);
    EXPECT_NE(memo.find(L"was successfully created."), std::wstring::npos) << files::Utf8(memo);
    EXPECT_NE(memo.find(L"返回值：0"), std::wstring::npos) << files::Utf8(memo);
    EXPECT_FALSE(files::Exists(BOOT_INI_ON_D)) << "no BOOT.ini is made";
}

INSTANTIATE_TEST_SUITE_P(Windows, Versioned, ::testing::Values(L"win7", L"win10"),
                         [](const auto& info) { return files::Utf8(info.param); });

struct TimeoutCase {
    const char* name;
    std::string storeTimeout;  // the store's timeout line, "" for none
    // Whether the install is expected to run /timeout 30.
    bool set;
};

class TimeoutRule : public BootManager, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(TimeoutRule, MenuIsGivenTimeToShow) {
    files::WriteBytes(store(), GetParam().storeTimeout + "order\t{current}\n");
    Start({}, Environment(), STANDIN_SETUP);
    Install(L"x");
    std::vector<std::string> lines = Lines(files::ReadBytes(log()));
    // When /timeout is run it is the last command, so the last line is enough to tell. In
    // five_kept the log ends with /displayorder instead.
    EXPECT_EQ(lines.back() == "/timeout\t30", GetParam().set) << files::ReadBytes(log());
    std::string store = files::ReadBytes(this->store());
    // Where no timeout is set, the store must still hold its old line, here "timeout\t5\n".
    EXPECT_NE(store.find(GetParam().set ? "timeout\t30\n" : GetParam().storeTimeout), std::string::npos) << store;
}

INSTANTIATE_TEST_SUITE_P(Table, TimeoutRule,
                         ::testing::Values(TimeoutCase{"zero_becomes_30", "timeout\t0\n", true},
                                           TimeoutCase{"unset_becomes_30", "", true},
                                           TimeoutCase{"five_kept", "timeout\t5\n", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A step that fails: the command named with its output, the entry it made
// deleted, the store and the record as they were.
struct FailCase {
    const char* name;
    // Counted from 1 in the order of the six commands of ExactCommandsAndTheEntryInTheStore: 1
    // lists the boot manager, 2 creates the entry and 6 sets the timeout.
    int failAt;
    std::vector<std::string> after;  // the runs after the failing one; "$" stands for the new identifier
    bool made = true;                // an entry was created before the failure
};

class FailingStep : public BootManager, public ::testing::WithParamInterface<FailCase> {};

// Lets one run of an install fail and then follows the traces outwards: the result window, the
// error box, the commands run afterwards, the store and the save folder.
TEST_P(FailingStep, UndoesWhatItDid) {
    const FailCase& c = GetParam();
    Start({}, Environment(std::to_wstring(c.failAt)), STANDIN_SETUP);
    PressApply(L"由Quorvex启动", save());
    std::wstring memo = CloseResult();
    EXPECT_NE(memo.find(L"(stand-in: run " + std::to_wstring(c.failAt) + L" fails)"), std::wstring::npos)
        << files::Utf8(memo);
    gui::Box box = app_->WaitBox();
    ASSERT_TRUE(box) << "no failure message";
    std::vector<std::string> lines = Lines(files::ReadBytes(log()));
    ASSERT_GE(lines.size(), static_cast<size_t>(c.failAt));
    // a.entry is gone after an undone install, so the identifier comes from the second log line,
    // "/create", a tab and 38 characters. With failAt 1 there is just one line and the identifier
    // stays empty; that case expects no further run, so no "$" needs it.
    std::string id = lines.size() > 1 ? lines[1].substr(lines[1].find('\t') + 1, 38) : "";
    std::string failed = lines[static_cast<size_t>(c.failAt - 1)];
    // The log parts arguments with tabs, the message with blanks.
    for (char& ch : failed)
        if (ch == '\t') ch = ' ';
    std::string message = files::Utf8(box.text);
    EXPECT_EQ(files::Utf8(box.caption), "Quorvex");
    // Twenty characters are enough to tell the commands apart: "/create " takes 8, which leaves 12
    // of the identifier. A shorter line such as "/timeout 30" is compared whole.
    EXPECT_EQ(message.rfind("Windows 启动管理器的命令执行失败：\r\nbcdedit " + failed.substr(0, 20), 0), 0u) << message;
    EXPECT_NE(message.find("返回值 1，输出：\r\nAn error occurred"), std::string::npos) << message;
    // The undoing is claimed only where it ran.
    EXPECT_EQ(message.find("本次新建的启动项已删除，启动菜单没有改变。") != std::string::npos, c.made) << message;
    EXPECT_EQ(message.find("还没有新建任何启动项，启动菜单没有改变。") != std::string::npos, !c.made) << message;
    EXPECT_NE(message.find("\r\n\r\n本次安装写下的文件已全部删除，启动菜单没有改变。"), std::string::npos) << message;
    app_->Press(box.window, IDOK);
    // Neither the success note nor the question may follow a failure.
    ExpectNoBox();

    // failAt counts from 1, so as an index it points just past the failing run: with 3, the slice
    // starts at lines[3], the fourth run. The ASSERT_GE above keeps the start inside the list or
    // at its end.
    std::vector<std::string> after(lines.begin() + c.failAt, lines.end());
    std::vector<std::string> expected;
    for (std::string line : c.after) {
        if (size_t at = line.find('$'); at != std::string::npos) line.replace(at, 1, id);
        expected.push_back(line);
    }
    EXPECT_EQ(after, expected);
    // In the timeout case the entry has already joined the display order, so the one /delete has
    // to take it out of the order line too for the store to match again.
    EXPECT_EQ(files::ReadBytes(store()), STORE_TIMEOUT_0);
    EXPECT_FALSE(files::Exists(save() + L"\\a.entry"));
    EXPECT_TRUE(files::Listing(save()).empty()) << "files left in the save folder";
    EXPECT_FALSE(files::Exists(work_ + L"\\shutdown.log"));
}

// The first two cases fail before an entry exists, so nothing may run after them. From set_device
// on there is an entry, and exactly one /delete has to follow.
INSTANTIATE_TEST_SUITE_P(
    Table, FailingStep,
    ::testing::Values(FailCase{"enum_bootmgr", 1, {}, false}, FailCase{"create", 2, {}, false},
                      FailCase{"set_device", 3, {"/delete\t$"}}, FailCase{"set_path", 4, {"/delete\t$"}},
                      FailCase{"displayorder", 5, {"/delete\t$"}}, FailCase{"timeout", 6, {"/delete\t$"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A second install of the same files replaces its own entry; when the
// replacement's last step fails, the first entry and the timeout stay.
TEST_F(BootManager, SecondInstallReplacesItsOwnEntry) {
    Start({}, Environment(), STANDIN_SETUP);
    Install(L"first");
    std::string first = Identifier();
    Install(L"second");
    std::string second = Identifier();
    ASSERT_NE(first, second);
    std::vector<std::string> lines = Lines(files::ReadBytes(log()));
    // The first install takes 6 runs and leaves the timeout at 30, so the second needs no
    // /timeout. Its 7 runs are /enum {bootmgr}, /enum of the first entry, /create, two /set,
    // /displayorder and /delete of the first: 6 + 7 = 13.
    ASSERT_EQ(lines.size(), 13u) << files::ReadBytes(log());
    EXPECT_EQ(lines[7], "/enum\t" + first);
    // The old entry goes last, when the new one is complete and in the menu, so a failure on the
    // way still leaves one that works.
    EXPECT_EQ(lines[12], "/delete\t" + first);
    std::string store = files::ReadBytes(this->store());
    EXPECT_EQ(store.find(first), std::string::npos) << store;
    EXPECT_NE(store.find("order\t{current}\t" + second + "\n"), std::string::npos) << store;
    EXPECT_NE(store.find("description=second"), std::string::npos) << store;
}

TEST_F(BootManager, FailedReplacementKeepsTheFirstEntry) {
    files::WriteBytes(store(), "order\t{current}\n");  // no timeout: the replacement sets one, then takes it back
    // Run 14 is the /delete of the first entry: 6 runs for the first install, then /enum twice,
    // /create, /set twice, /displayorder and /timeout as runs 7 to 13.
    Start({}, Environment(L"14"), STANDIN_SETUP);
    Install(L"first");
    std::string first = Identifier();
    std::map<std::wstring, std::string> firstFiles = files::Listing(save());
    std::string before = files::ReadBytes(store());
    const std::string timeoutLine = "timeout\t30\n";
    // The first install set the timeout to 30. With the line taken out again the second install
    // has to set it once more, and so has something to take back. The text left here is also what
    // the store must equal at the end.
    before.erase(before.find(timeoutLine), timeoutLine.size());
    files::WriteBytes(store(), before);
    PressApply(L"second", save());
    CloseResult();
    gui::Box box = app_->WaitBox();
    ASSERT_TRUE(box);
    EXPECT_NE(files::Utf8(box.text).find("bcdedit /delete " + first), std::string::npos) << files::Utf8(box.text);
    app_->Press(box.window, IDOK);
    std::vector<std::string> lines = Lines(files::ReadBytes(log()));
    ASSERT_EQ(lines.size(), 16u) << files::ReadBytes(log());
    EXPECT_EQ(lines[13], "/delete\t" + first);
    // Only the opening brace is checked, because the second identifier is no longer on disk:
    // a.entry is back to the first one.
    EXPECT_EQ(lines[14].rfind("/delete\t{", 0), 0u);
    // The store had no timeout before the replacement, so undoing it means deleting the value, not
    // writing an old number.
    EXPECT_EQ(lines[15], "/deletevalue\t{bootmgr}\ttimeout");
    EXPECT_EQ(files::ReadBytes(store()), before);
    EXPECT_EQ(Identifier(), first);
    // The second install writes files of the same names, so equal listings mean that the first
    // install's were put back.
    EXPECT_TRUE(files::Listing(save()) == firstFiles) << "the first install's files changed";
}

// ---- refused before anything is written ----------------------------------

struct RefusalCase {
    const char* name;
    std::wstring version;
    std::vector<std::pair<std::wstring, std::wstring>> environment;
    std::wstring saveFolder;  // "$" stands for the test's folder
    std::wstring message;     // "$" as above; "" for the UEFI text
};

// Each case must end in one error box before a folder is made, bcdedit is run or a menu file is
// changed, whichever menu the version calls for.
class Refusals : public BootManager, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, WriteNothing) {
    const RefusalCase& c = GetParam();
    SetWindowsVersion(L"QuorvexStandin.exe", c.version);
    files::WriteBytes(work_ + L"\\boot.ini", XP_BOOT_INI);
    auto environment = Environment();
    environment.insert(environment.end(), c.environment.begin(), c.environment.end());
    std::wstring folder;
    for (wchar_t ch : c.saveFolder) folder += ch == L'$' ? work_ : std::wstring(1, ch);
    std::wstring message;
    // Here "$" becomes the save folder with its own "$" already replaced, so the message names the
    // folder just as it was typed into the field.
    for (wchar_t ch : c.message) message += ch == L'$' ? folder : std::wstring(1, ch);
    Start({}, environment, STANDIN_SETUP);
    app_->SetField(IDC_BOOT_FILE, work_ + L"\\boot.ini");  // ignored on the boot manager's road
    PressApply(L"x", folder);
    ExpectBox(message.empty() ? UEFI_REFUSAL : message, CAPTION_ERROR);
    ExpectNoBox();
    EXPECT_FALSE(files::Exists(folder));
    EXPECT_FALSE(files::Exists(log())) << files::ReadBytes(log());
    EXPECT_EQ(files::ReadBytes(store()), STORE_TIMEOUT_0);
    EXPECT_EQ(files::ReadBytes(work_ + L"\\boot.ini"), XP_BOOT_INI);
}

const std::pair<std::wstring, std::wstring> UEFI{L"QUORVEX_FIRMWARE", L"uefi"};
// Pairs of drive and disk number: C: and D: lie on disk 0 and E: on disk 1. A save folder on E: is
// therefore refused, with disk 1 named against boot disk 0.
const std::pair<std::wstring, std::wstring> DISKS{L"QUORVEX_DISK_NUMBERS", L"C:0;D:0;E:1"};
// The two texts differ only in the folder they suggest, D:\BOOT for the BOOT.ini menu and C:\BOOT
// for the boot manager.
const std::wstring OTHER_DISK_XP = L"保存路径[$]在磁盘 1 上，而电脑是从磁盘 0 启动的。启动菜单只能从启动的那块硬盘上加载映象，"
                                   L"所以本次没有做任何改动。请选择启动硬盘上的文件夹，例如 D:\\BOOT。";
const std::wstring OTHER_DISK_7 = L"保存路径[$]在磁盘 1 上，而电脑是从磁盘 0 启动的。启动菜单只能从启动的那块硬盘上加载映象，"
                                  L"所以本次没有做任何改动。请选择启动硬盘上的文件夹，例如 C:\\BOOT。";

INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(RefusalCase{"uefi_xp", L"winxp", {UEFI}, L"$\\save", L""},
                      RefusalCase{"uefi_win7", L"win7", {UEFI}, L"$\\save", L""},
                      RefusalCase{"uefi_win10", L"win10", {UEFI}, L"$\\save", L""},
                      RefusalCase{"other_disk_xp", L"winxp", {DISKS}, L"E:\\quorvex-other-disk", OTHER_DISK_XP},
                      RefusalCase{"other_disk_win10", L"win10", {DISKS}, L"E:\\quorvex-other-disk", OTHER_DISK_7}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- removal -------------------------------------------------------------

// The removal window's list, read from the program.
std::vector<std::wstring> ListItems(HWND list) {
    std::vector<std::wstring> items;
    LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        // LB_GETTEXTLEN leaves out the terminating null that LB_GETTEXT writes, hence one more
        // character. The resize then cuts the string to the length really copied.
        std::wstring item(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
        item.resize(static_cast<size_t>(SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(item.data()))));
        items.push_back(item);
    }
    return items;
}

// Each test sets up an install, or single files of one, and then works the removal window: pick an
// item, press Delete, answer the question, check what is left. The window stays open after a
// removal and reads its list again, so a test can look at the new list before it closes the
// window.
class Removal : public BootManager {
protected:
    HWND OpenRemoval() {
        // Posted, not sent: a send would return only when the program has finished with the
        // command, and the test has to go on and find the window meanwhile.
        PostMessageW(app_->Main(), WM_SYSCOMMAND, CMD_REMOVE, 0);
        return app_->WaitDialog(L"删除安装");
    }
    // Chooses the item holding the text and presses Delete.
    void Remove(HWND dialog, const std::wstring& text) {
        std::vector<std::wstring> items = ListItems(GetDlgItem(dialog, IDC_REMOVE_LIST));
        // Any part of the item will do, so callers pass a menu text, an identifier or a file name.
        // The first match is taken, so the part must belong to one item only.
        auto found = std::find_if(items.begin(), items.end(),
                                  [&](const std::wstring& item) { return item.find(text) != std::wstring::npos; });
        ASSERT_NE(found, items.end()) << files::Utf8(text);
        // The message sets the selection without the notice a click would give, so Delete has to
        // go by the selection as it stands when pressed.
        SendMessageW(GetDlgItem(dialog, IDC_REMOVE_LIST), LB_SETCURSEL, found - items.begin(), 0);
        app_->Command(dialog, IDC_REMOVE_DELETE);
        Confirm(IDYES);
    }
    // Answers the question before a removal; its text.
    std::wstring Confirm(int answer) {
        gui::Box question = app_->WaitBox();
        // A fatal ASSERT cannot be used in a function that returns a value, so a question that
        // never came is recorded here and the next line leaves.
        EXPECT_TRUE(question) << "no question before the removal";
        if (!question) return L"";
        EXPECT_EQ(files::Utf8(question.text).rfind("要删除这个安装吗？", 0), 0u) << files::Utf8(question.text);
        // The low four bits of the style hold the kind of button. With No as the default, a stray
        // Enter deletes nothing.
        EXPECT_EQ(GetWindowLongW(GetDlgItem(question.window, IDNO), GWL_STYLE) & 0x0F, BS_DEFPUSHBUTTON);
        app_->Press(question.window, answer);
        return question.text;
    }
};

// BOOT.ini: the line and the files go, every other byte of the file stays,
// and a line naming a file that is not our boot record is not offered.
TEST_F(Removal, BootIniLineAndFilesGo) {
    SetWindowsVersion(L"QuorvexStandin.exe", L"winxp");
    // As long as a boot sector but not one the setup wrote. Its menu line must not be offered for
    // removal, and the file must outlive the removal of the other install.
    files::WriteBytes(work_ + L"\\other.bin", std::string(512, '\x55'));
    std::wstring bootIni = work_ + L"\\boot.ini";
    files::WriteBytes(bootIni, XP_BOOT_INI + files::Utf8(work_) + "\\other.bin=\"other\"\r\n");
    Start({}, Environment(), STANDIN_SETUP);
    app_->SetField(IDC_BOOT_FILE, bootIni);
    Install(L"first");
    std::string installed = files::ReadBytes(bootIni);
    // The menu line names the boot record by its short path, since the save folder's name has a
    // blank in it.
    std::string line = files::Utf8(files::ShortName(save() + L"\\a.bin")) + "=\"first\"\r\n";
    ASSERT_NE(installed.find(line), std::string::npos) << installed;

    HWND dialog = OpenRemoval();
    ASSERT_NE(dialog, nullptr);
    std::vector<std::wstring> items = ListItems(GetDlgItem(dialog, IDC_REMOVE_LIST));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(files::Utf8(items[0]), "“first”  " + files::Utf8(files::ShortName(save() + L"\\a.bin")) + "  [完好]");
    Remove(dialog, L"first");
    ExpectBox(L"已删除启动菜单项和它的文件。", CAPTION_INFO);
    EXPECT_TRUE(ListItems(GetDlgItem(dialog, IDC_REMOVE_LIST)).empty());
    EXPECT_EQ(files::Utf8(gui::WindowText(GetDlgItem(dialog, IDC_REMOVE_LABEL))), "没有找到本程序在这台电脑上做过的安装。");
    app_->Press(dialog, IDCANCEL);

    // The expected file is the installed one less exactly this line with its line end, so a byte
    // changed anywhere else shows.
    std::string expected = installed;
    expected.erase(expected.find(line), line.size());
    EXPECT_EQ(files::ReadBytes(bootIni), expected);
    for (const wchar_t* name : {L"a.img", L"a.bin", L"a.dsk"}) EXPECT_FALSE(files::Exists(save() + L"\\" + name)) << files::Narrow(name);
    EXPECT_TRUE(files::Exists(work_ + L"\\other.bin"));
}

// The boot manager: the chosen entry and its files go; the other entries
// of the store stay.
TEST_F(Removal, BootManagerEntryAndFilesGo) {
    SetWindowsVersion(L"QuorvexStandin.exe", L"win10");
    files::MakeFile(work_ + L"\\b.img", SIZE_1440);
    Start({}, Environment(), STANDIN_SETUP);
    Install(L"first");
    std::string first = Identifier();
    // Install would take a.img again and replace the first entry. With b.img a second install
    // stands beside the first in the same folder.
    app_->SetField(IDC_IMAGE_FILE, work_ + L"\\b.img");
    app_->SetField(IDC_MENU_TEXT, L"second");
    app_->Click(IDC_APPLY_BUTTON);
    CloseResult();
    ExpectSuccessAndNo();
    std::string second = files::ReadBytes(save() + L"\\b.entry").substr(0, 38);

    HWND dialog = OpenRemoval();
    ASSERT_NE(dialog, nullptr);
    std::vector<std::wstring> items = ListItems(GetDlgItem(dialog, IDC_REMOVE_LIST));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(files::Utf8(items[0]).rfind("“first”  ", 0), 0u) << files::Utf8(items[0]) << ": the menu text first";
    // Chosen by identifier, which also shows that the item's text carries it.
    Remove(dialog, std::wstring(first.begin(), first.end()));
    ExpectBox(L"已删除启动菜单项和它的文件。", CAPTION_INFO);
    std::vector<std::wstring> left = ListItems(GetDlgItem(dialog, IDC_REMOVE_LIST));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0].find(std::wstring(second.begin(), second.end())), std::wstring::npos);
    app_->Press(dialog, IDCANCEL);

    std::string store = files::ReadBytes(this->store());
    EXPECT_EQ(store.find(first), std::string::npos) << store;
    EXPECT_NE(store.find("order\t{current}\t" + second + "\n"), std::string::npos) << store;
    EXPECT_NE(store.find("entry\t{current}\tapplication=osloader\tdescription=Windows 7\n"), std::string::npos) << store;
    for (const wchar_t* name : {L"a.img", L"a.bin", L"a.dsk", L"a.entry"}) EXPECT_FALSE(files::Exists(save() + L"\\" + name));
    // Both installs share the folder, so the removal has to go by the files of the chosen entry
    // and not clear the folder.
    for (const wchar_t* name : {L"b.img", L"b.bin", L"b.dsk", L"b.entry"}) EXPECT_TRUE(files::Exists(save() + L"\\" + name));
    std::vector<std::string> runs = Lines(files::ReadBytes(log()));
    ASSERT_GE(runs.size(), 2u);
    // The window lists the menu again after the removal, so the /delete is the last run but one.
    EXPECT_EQ(runs[runs.size() - 2], "/delete\t" + first) << "then the list is read again";
}

// The only install is chosen already; the question names the menu line
// and every file, and No deletes nothing.
TEST_F(Removal, FirstEntryChosenAndTheQuestionNamesWhatGoes) {
    SetWindowsVersion(L"QuorvexStandin.exe", L"winxp");
    std::wstring bootIni = work_ + L"\\boot.ini";
    files::WriteBytes(bootIni, XP_BOOT_INI);
    Start({}, Environment(), STANDIN_SETUP);
    app_->SetField(IDC_BOOT_FILE, bootIni);
    Install(L"first");
    std::string installed = files::ReadBytes(bootIni);
    HWND dialog = OpenRemoval();
    ASSERT_NE(dialog, nullptr);
    // Nothing has been selected by the test, so index 0 shows that the window chose the first item
    // itself and that Delete works at once.
    EXPECT_EQ(SendMessageW(GetDlgItem(dialog, IDC_REMOVE_LIST), LB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(gui::AccessKeyFaults(dialog, false), "");
    app_->Command(dialog, IDC_REMOVE_DELETE);
    std::wstring question = Confirm(IDNO);
    std::wstring key = files::ShortName(save() + L"\\a.bin");
    EXPECT_NE(question.find(bootIni + L" 中的一行：" + key + L"=\"first\""), std::wstring::npos) << files::Utf8(question);
    for (const wchar_t* ext : {L".bin", L".dsk", L".img"})
        EXPECT_NE(question.find(key.substr(0, key.size() - 4) + ext), std::wstring::npos) << files::Utf8(question);
    ExpectNoBox();
    EXPECT_EQ(files::ReadBytes(bootIni), installed);
    EXPECT_TRUE(files::Exists(save() + L"\\a.bin"));
    // After No the window and its selection are still there, and pressing Delete again asks again.
    app_->Command(dialog, IDC_REMOVE_DELETE);
    Confirm(IDYES);
    ExpectBox(L"已删除启动菜单项和它的文件。", CAPTION_INFO);
    EXPECT_FALSE(files::Exists(save() + L"\\a.bin"));
    app_->Press(dialog, IDCANCEL);
}

// Files of an install that no menu line names (its line deleted by hand,
// or left by an older version) are listed and removed; the menu file is
// not touched. A long menu text scrolls sideways.
TEST_F(Removal, FilesNoMenuLineNamesAreListedAndGo) {
    SetWindowsVersion(L"QuorvexStandin.exe", L"winxp");
    std::wstring bootIni = work_ + L"\\boot.ini";
    files::WriteBytes(bootIni, XP_BOOT_INI);
    files::MakeFile(work_ + L"\\b.img", SIZE_1440);
    Start({}, Environment(), STANDIN_SETUP);
    app_->SetField(IDC_BOOT_FILE, bootIni);
    Install(L"first");
    // At 120 wide characters the menu text outgrows the list, which the scroll check below needs.
    std::wstring longText(120, L'长');
    app_->SetField(IDC_IMAGE_FILE, work_ + L"\\b.img");
    app_->SetField(IDC_MENU_TEXT, longText);
    app_->Click(IDC_APPLY_BUTTON);
    CloseResult();
    ExpectSuccessAndNo();
    // The first install's line goes by hand; the second's stays.
    std::string text = files::ReadBytes(bootIni);
    std::string line = files::Utf8(files::ShortName(save() + L"\\a.bin")) + "=\"first\"\r\n";
    ASSERT_NE(text.find(line), std::string::npos) << text;
    // Without its line the first install is only files in the save folder, while the second still
    // has its menu line.
    text.erase(text.find(line), line.size());
    files::WriteBytes(bootIni, text);

    HWND dialog = OpenRemoval();
    ASSERT_NE(dialog, nullptr);
    HWND list = GetDlgItem(dialog, IDC_REMOVE_LIST);
    std::vector<std::wstring> items = ListItems(list);
    ASSERT_EQ(items.size(), 2u);
    std::wstring shortBin = files::ShortName(save() + L"\\a.bin");
    // With no menu line to quote, the item shows the save folder in its long form and the boot
    // record by its short file name.
    EXPECT_EQ(files::Utf8(items[1]),
              "（启动菜单中没有它）  " + files::Utf8(save() + shortBin.substr(shortBin.rfind(L'\\'))) + "  [完好]");
    RECT client;
    GetClientRect(list, &client);
    EXPECT_GT(SendMessageW(list, LB_GETHORIZONTALEXTENT, 0, 0), client.right) << "the long line does not scroll";
    // The install that has a menu line comes first, so the files without one are item 1.
    SendMessageW(list, LB_SETCURSEL, 1, 0);
    app_->Command(dialog, IDC_REMOVE_DELETE);
    std::wstring question = Confirm(IDYES);
    EXPECT_NE(question.find(L"（启动菜单中没有这个安装的项）"), std::wstring::npos) << files::Utf8(question);
    ExpectBox(L"文件已删除。", CAPTION_INFO);
    EXPECT_EQ(ListItems(list).size(), 1u);
    app_->Press(dialog, IDCANCEL);
    // Compared with the text after the edit by hand: the removal must not write the menu file at
    // all when it has no line to take out.
    EXPECT_EQ(files::ReadBytes(bootIni), text);
    for (const wchar_t* name : {L"a.img", L"a.bin", L"a.dsk"}) EXPECT_FALSE(files::Exists(save() + L"\\" + name));
    for (const wchar_t* name : {L"b.img", L"b.bin", L"b.dsk"}) EXPECT_TRUE(files::Exists(save() + L"\\" + name));
}

// A configurator left in a folder (a run killed before the boot files were
// written, an older version): listed alone only when it is ours by its
// version resource and lies in a save folder; removed after the question
// that names it, the folder and its other files kept.
struct LoneConfiguratorCase {
    const char* name;
    std::wstring source;  // the file copied in as zentrix.exe
    bool inSaveFolder;
    bool listed;
};

class LoneConfigurator : public Removal, public ::testing::WithParamInterface<LoneConfiguratorCase> {};

TEST_P(LoneConfigurator, ListedOnlyWhenOursInASaveFolder) {
    const LoneConfiguratorCase& c = GetParam();
    // The program is told of save() alone, through the field set below, so a file in the other
    // folder lies where the removal does not look.
    const std::wstring folder = files::FreshFolder(c.inSaveFolder ? save() : work_ + L"\\elsewhere");
    const std::wstring configurator = folder + L"\\zentrix.exe";
    ASSERT_TRUE(CopyFileW(c.source.c_str(), configurator.c_str(), FALSE)) << files::Narrow(c.source);
    files::WriteBytes(folder + L"\\notes.txt", "kept");
    Start({}, Environment(), STANDIN_SETUP);
    app_->SetField(IDC_SAVE_FOLDER, save());
    HWND dialog = OpenRemoval();
    ASSERT_NE(dialog, nullptr);
    std::vector<std::wstring> items = ListItems(GetDlgItem(dialog, IDC_REMOVE_LIST));
    if (!c.listed) {
        EXPECT_TRUE(items.empty()) << files::Utf8(items.empty() ? L"" : items[0]);
        app_->Press(dialog, IDCANCEL);
        // A file that is not offered must not be deleted on the side either.
        EXPECT_TRUE(files::Exists(configurator));
        return;
    }
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(files::Utf8(items[0]), "（本程序的配置程序，没有安装用到它）  " + files::Utf8(configurator));
    app_->Command(dialog, IDC_REMOVE_DELETE);
    std::wstring question = Confirm(IDYES);
    EXPECT_NE(question.find(L"（保存文件夹中留下的本程序的配置程序 zentrix，没有安装用到它）\r\n\r\n将删除：\r\n" +
                            configurator),
              std::wstring::npos)
        << files::Utf8(question);
    ExpectBox(L"文件已删除。", CAPTION_INFO);
    EXPECT_TRUE(ListItems(GetDlgItem(dialog, IDC_REMOVE_LIST)).empty());
    app_->Press(dialog, IDCANCEL);
    EXPECT_FALSE(files::Exists(configurator));
    // The folder was given a file of the user's, and a removal that cleared the folder would take
    // it along.
    EXPECT_EQ(files::ReadBytes(folder + L"\\notes.txt"), "kept");
}

// Each case that is not listed fails one condition only. The second is the setup's own
// configurator in the wrong folder; the last two lie in the save folder, but one has no version
// resource and the other has that of another product.
INSTANTIATE_TEST_SUITE_P(
    Table, LoneConfigurator,
    ::testing::Values(LoneConfiguratorCase{"ours", CONFIGURATOR, true, true},
                      LoneConfiguratorCase{"ours_outside_the_save_folders", CONFIGURATOR, false, false},
                      LoneConfiguratorCase{"no_version_resource", CHILD, true, false},
                      LoneConfiguratorCase{"another_product", L"C:\\windows\\explorer.exe", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A configurator beside an install (its run cut short after the boot files)
// is that install's: the install is listed once, nothing else.
TEST_F(Removal, ConfiguratorBesideAnInstallIsNotListedAgain) {
    Start({}, Environment(), STANDIN_SETUP);
    Install(L"first");
    // Copied in after the install is complete, so the folder holds both. The single item must be
    // the install with its menu text, not the configurator's own line.
    ASSERT_TRUE(CopyFileW(CONFIGURATOR.c_str(), (save() + L"\\zentrix.exe").c_str(), FALSE));
    HWND dialog = OpenRemoval();
    ASSERT_NE(dialog, nullptr);
    std::vector<std::wstring> items = ListItems(GetDlgItem(dialog, IDC_REMOVE_LIST));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(files::Utf8(items[0]).rfind("“first”  ", 0), 0u) << files::Utf8(items[0]);
    app_->Press(dialog, IDCANCEL);
}

// A removal whose bcdedit step fails changes nothing.
TEST_F(Removal, FailingDeleteChangesNothing) {
    Start({}, Environment(L"8"), STANDIN_SETUP);  // 6 runs install, the listing is the 7th
    Install(L"first");
    std::string store = files::ReadBytes(this->store());
    HWND dialog = OpenRemoval();
    ASSERT_NE(dialog, nullptr);
    Remove(dialog, L"a.bin");
    gui::Box box = app_->WaitBox();
    ASSERT_TRUE(box);
    std::string message = files::Utf8(box.text);
    EXPECT_EQ(message.rfind("Windows 启动管理器的命令执行失败：\r\nbcdedit /delete " + Identifier(), 0), 0u) << message;
    EXPECT_NE(message.find("没有删除任何东西。"), std::string::npos) << message;
    app_->Press(box.window, IDOK);
    // The entry is deleted from the store before any file, so when that command fails the files,
    // the entry and the item in the list all stay, a.entry with its identifier among them, and the
    // removal can be tried again.
    EXPECT_EQ(ListItems(GetDlgItem(dialog, IDC_REMOVE_LIST)).size(), 1u);
    app_->Press(dialog, IDCANCEL);
    EXPECT_EQ(files::ReadBytes(this->store()), store);
    for (const wchar_t* name : {L"a.img", L"a.bin", L"a.dsk", L"a.entry"}) EXPECT_TRUE(files::Exists(save() + L"\\" + name));
}

// The same disk passes: the install goes on.
TEST_F(BootManager, SaveFolderOnTheBootDiskPasses) {
    // The counterpart of the refusals with the same disk numbers: the save folder lies on D:,
    // which shares disk 0 with C:. The variables are put together in place because Start takes
    // them as one list.
    Start({}, [&] { auto e = Environment(); e.push_back(DISKS); return e; }(), STANDIN_SETUP);
    Install(L"x");
    // A full identifier in a.entry shows that the install went all the way to an entry.
    EXPECT_EQ(Identifier().size(), 38u);
}

}  // namespace
