// Installs that stay right, driven through the window under Wine with the
// stand-in configurator: the descriptors set on the save folder and on
// every file (Wine's file systems keep none to read back: the setup's test
// switch records each descriptor it set, made self-relative by the system,
// and the test reads it with the system's functions), the result
// view's lines for a folder open to others and for a volume without
// permissions, the log's records with their fields and its cap, the copy
// button, and the check and repair from the Remove window and from the
// setup's command line.
#include <aclapi.h>

#include <algorithm>
#include <shlobj.h>

#include "gui_fixture.h"
#include "version.h"

// The version as the log writes it, in wide characters.
#define QUORVEX_WIDE_(text) L##text
#define QUORVEX_WIDE(text) QUORVEX_WIDE_(text)
#define QUORVEX_VERSION_TEXT QUORVEX_WIDE(QUORVEX_VERSION)

namespace {

using namespace setup_gui;

constexpr DWORD FULL = FILE_ALL_ACCESS;
constexpr DWORD READ_AND_RUN = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;

// One entry of a descriptor's list, as read back.
struct Entry {
    std::string sid;
    DWORD mask;
    BYTE flags;
    bool operator==(const Entry& o) const { return sid == o.sid && mask == o.mask && flags == o.flags; }
};

std::string SidText(PSID sid) {
    // S-1-5-32-544 and the like, without ConvertSidToStringSid's LocalFree dance.
    const SID_IDENTIFIER_AUTHORITY* authority = GetSidIdentifierAuthority(sid);
    std::string text = "S-1-" + std::to_string(authority->Value[5]);
    for (UCHAR i = 0; i < *GetSidSubAuthorityCount(sid); ++i) text += "-" + std::to_string(*GetSidSubAuthority(sid, i));
    return text;
}

struct Descriptor {
    bool read = false;
    bool isProtected = false;
    std::vector<Entry> entries;
};

std::wstring FromUtf8(const std::string& bytes);

// The last descriptor the setup set on the path (by its record, matched by
// the file's long name), read with the system's functions.
Descriptor ReadDescriptor(const std::wstring& record, const std::wstring& path) {
    Descriptor d;
    std::string text = files::ReadBytes(record), hex;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at), tab = text.find('\t', at);
        if (end == std::string::npos || tab > end) break;
        if (files::LongName(FromUtf8(text.substr(at, tab - at))) == files::LongName(path)) hex = text.substr(tab + 1, end - tab - 1);
        at = end + 2;
    }
    if (hex.empty()) return d;
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    PSECURITY_DESCRIPTOR sd = bytes.data();
    if (!IsValidSecurityDescriptor(sd)) return d;
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    if (!GetSecurityDescriptorDacl(sd, &present, &acl, &defaulted) || !present) return d;
    d.read = true;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(sd, &control, &revision);
    d.isProtected = (control & SE_DACL_PROTECTED) != 0;
    for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
        void* ace = nullptr;
        GetAce(acl, i, &ace);
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        d.entries.push_back({SidText(&allowed->SidStart), allowed->Mask, allowed->Header.AceFlags});
    }
    return d;
}

// What the install gives a folder it makes and each file: nothing inherited.
std::vector<Entry> KeptEntries(bool folder) {
    BYTE flags = folder ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : 0;
    return {{"S-1-5-32-544", FULL, flags}, {"S-1-5-18", FULL, flags}, {"S-1-5-32-545", READ_AND_RUN, flags}};
}

std::string Describe(const Descriptor& d) {
    std::string text = d.isProtected ? "protected:" : "inheriting:";
    for (const Entry& e : d.entries)
        text += " " + e.sid + "/" + std::to_string(e.mask) + "/" + std::to_string(static_cast<int>(e.flags));
    return text;
}

// Gives Everyone full control of a folder, as the root of an NT 4 drive
// gives Everyone "Change" (Wine keeps that one: as the mode bits of others).
void OpenToEveryone(const std::wstring& folder) {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID users = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &users));
    BYTE room[256];
    PACL acl = reinterpret_cast<PACL>(room);
    InitializeAcl(acl, sizeof room, ACL_REVISION);
    AddAccessAllowedAce(acl, ACL_REVISION, FULL, users);
    std::wstring name = folder;
    EXPECT_EQ(SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                                    nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    FreeSid(users);
}

std::wstring LogPath() {
    wchar_t folder[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, folder);
    return std::wstring(folder) + L"\\Quorvex\\Quorvex.log";
}

std::wstring FromUtf8(const std::string& bytes) {
    int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
    return text;
}

// The log's records, in order (the mark of UTF-8 at its start checked).
std::vector<std::wstring> LogRecords() {
    std::string bytes = files::ReadBytes(LogPath());
    std::vector<std::wstring> records;
    if (bytes.rfind("\xEF\xBB\xBF", 0) != 0) return records;
    std::wstring text = FromUtf8(bytes.substr(3));
    const std::wstring start = L"==== Quorvex ";
    for (size_t at = text.find(start); at != std::wstring::npos;) {
        size_t next = text.find(L"\n" + start, at);
        records.push_back(text.substr(at, next == std::wstring::npos ? std::wstring::npos : next + 1 - at));
        at = next == std::wstring::npos ? next : next + 1;
    }
    return records;
}

std::wstring ClipboardText() {
    std::wstring text;
    if (!OpenClipboard(nullptr)) return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        text = static_cast<const wchar_t*>(GlobalLock(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

// Runs a program to its end with extra environment; its exit code.
DWORD RunToEnd(const std::wstring& program, const std::wstring& arguments,
               const std::vector<std::pair<std::wstring, std::wstring>>& environment) {
    for (const auto& [name, value] : environment) SetEnvironmentVariableW(name.c_str(), value.c_str());
    std::wstring line = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const bool started = gui::StartProgram(line.data(), 0, nullptr, nullptr, &startup, &process);
    for (const auto& [name, value] : environment) SetEnvironmentVariableW(name.c_str(), nullptr);
    if (!started) return ~0u;
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = ~0u;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

class Kept : public SetupGui {
protected:
    void SetUp() override {
        SetupGui::SetUp();
        DeleteFileW(LogPath().c_str());
        files::MakeFile(work_ + L"\\a.img", SIZE_1440);
        files::WriteBytes(bootIni(), XP_BOOT_INI);
    }
    std::wstring bootIni() const { return work_ + L"\\boot.ini"; }
    std::wstring save() const { return work_ + L"\\save"; }
    std::wstring stateFile() const { return work_ + L"\\state.txt"; }
    std::wstring securityRecord() const { return work_ + L"\\security.txt"; }
    Descriptor Set(const std::wstring& path) const { return ReadDescriptor(securityRecord(), path); }
    std::wstring bootRecord() const { return files::ShortName(save() + L"\\a.bin"); }
    std::vector<std::pair<std::wstring, std::wstring>> Environment(const std::wstring& exitCode = L"1") const {
        return {{L"QUORVEX_SHUTDOWN_LOG", work_ + L"\\shutdown.log"},
                {L"STANDIN_EXIT_CODE", exitCode},
                {L"STANDIN_COMMAND_LOG", work_ + L"\\command.log"},
                {L"STANDIN_STATE_FILE", stateFile()},
                {L"QUORVEX_SECURITY_RECORD", securityRecord()}};
    }
    // Apply with the fields set; the result window's text, after `inView`
    // has seen the open window.
    std::wstring Apply(const std::function<void(HWND)>& inView = {}) {
        app_->SetField(IDC_IMAGE_FILE, work_ + L"\\a.img");
        app_->SetField(IDC_MENU_TEXT, L"kept");
        app_->SetField(IDC_BOOT_FILE, bootIni());
        app_->SetField(IDC_SAVE_FOLDER, save());
        app_->Click(IDC_APPLY_BUTTON);
        HWND result = app_->WaitDialog(L"执行结果", 60s);
        if (result == nullptr) return L"";
        std::wstring memo = gui::WindowText(GetDlgItem(result, IDC_RESULT_OUTPUT));
        if (inView) inView(result);
        app_->Press(result, IDOK);
        return memo;
    }
    void Succeeded() {
        ExpectBox(L"设置成功", CAPTION_INFO);
        gui::Box question = app_->WaitBox();
        ASSERT_TRUE(question);
        app_->Press(question.window, IDNO);
    }
    std::vector<std::wstring> InstallFiles() const {
        std::wstring base = bootRecord().substr(0, bootRecord().size() - 4);
        return {save() + L"\\a.img", base + L".bin", base + L".dsk"};
    }
    HWND OpenRemoval() {
        PostMessageW(app_->Main(), WM_SYSCOMMAND, CMD_REMOVE, 0);
        return app_->WaitDialog(L"删除安装");
    }
};

std::vector<std::wstring> ListItems(HWND list) {
    std::vector<std::wstring> items;
    LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        std::wstring item(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)), L'\0');
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(item.data()));
        items.push_back(item);
    }
    return items;
}

const std::wstring KEPT_LINE = L"保存文件夹和安装的文件只有管理员和 SYSTEM 能修改，其他用户只能读取。";

// ---- the protection --------------------------------------------------------

using Protection = Kept;

// A folder the setup makes, and each file of the install in it: exactly
// Administrators and SYSTEM full control and Users read and run, nothing
// inherited, the list protected from the folders above.
TEST_F(Protection, MadeFolderAndEveryFileHoldExactlyTheirEntries) {
    Start({}, Environment(), STANDIN_SETUP);
    std::wstring memo = Apply();
    Succeeded();
    EXPECT_NE(memo.find(KEPT_LINE), std::wstring::npos) << files::Utf8(memo);
    Descriptor folder = Set(save());
    ASSERT_TRUE(folder.read);
    EXPECT_TRUE(folder.isProtected) << Describe(folder);
    EXPECT_EQ(folder.entries, KeptEntries(true)) << Describe(folder);
    for (const std::wstring& file : InstallFiles()) {
        Descriptor d = Set(file);
        ASSERT_TRUE(d.read) << files::Utf8(file);
        EXPECT_TRUE(d.isProtected) << files::Utf8(file) << " " << Describe(d);
        EXPECT_EQ(d.entries, KeptEntries(false)) << files::Utf8(file) << " " << Describe(d);
    }
}

// A folder the user had, open to everyone, is refused before anything is
// written into it: the setup would run the configurator from it with
// administrator rights. A folder of the user's that only administrators may
// change is used as it is.
TEST_F(Protection, ExistingFolderOpenToEveryoneIsRefusedBeforeAnythingIsWritten) {
    CreateDirectoryW(save().c_str(), nullptr);
    OpenToEveryone(save());
    Start({}, Environment(), STANDIN_SETUP);
    app_->SetField(IDC_IMAGE_FILE, work_ + L"\\a.img");
    app_->SetField(IDC_MENU_TEXT, L"kept");
    app_->SetField(IDC_BOOT_FILE, bootIni());
    app_->SetField(IDC_SAVE_FOLDER, save());
    app_->Click(IDC_APPLY_BUTTON);
    ExpectBox(L"保存文件夹 " + save() +
                  L" 允许非管理员写入：其他用户可以换掉其中的文件，在下次启动时运行自己的程序。请填写一个还不存在的"
                  L"文件夹（本程序会新建并保护它），或者先让这个文件夹只有管理员能修改。",
              CAPTION_ERROR);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((save() + L"\\*.*").c_str(), &found);
    int entries = 0;
    if (search != INVALID_HANDLE_VALUE) {
        do ++entries;
        while (FindNextFileW(search, &found));
        FindClose(search);
    }
    EXPECT_EQ(entries, 2) << "only . and .. in the folder";
    EXPECT_EQ(files::ReadBytes(bootIni()), XP_BOOT_INI);
    EXPECT_FALSE(Set(save()).read) << "the user's folder is left as it is";
}

TEST_F(Protection, ExistingFolderOfAdministratorsOnlyGetsNoLine) {
    CreateDirectoryW(save().c_str(), nullptr);
    Start({}, Environment(), STANDIN_SETUP);
    std::wstring memo = Apply();
    Succeeded();
    EXPECT_EQ(memo.find(L"允许非管理员写入"), std::wstring::npos) << files::Utf8(memo);
    EXPECT_NE(memo.find(KEPT_LINE), std::wstring::npos) << files::Utf8(memo);
    EXPECT_FALSE(Set(save()).read) << "the user's folder is left as it is";
}

// A volume that keeps no permissions (the test switch names FAT32): the
// result view says that any user can change the boot files.
TEST_F(Protection, FatVolumeSaysAnyUserCanChangeTheFiles) {
    auto environment = Environment();
    environment.push_back({L"QUORVEX_FILE_SYSTEM", L"FAT32"});
    Start({}, environment, STANDIN_SETUP);
    std::wstring memo = Apply();
    Succeeded();
    EXPECT_NE(memo.find(L"保存文件夹所在的卷（FAT32）不保存权限：这台电脑的任何用户都能修改启动文件"),
              std::wstring::npos)
        << files::Utf8(memo);
    EXPECT_EQ(memo.find(KEPT_LINE), std::wstring::npos) << files::Utf8(memo);
}

// ---- the log ---------------------------------------------------------------

using RunLog = Kept;

// An install, a failed install, a repair and a removal: one record each,
// with the time, the versions, the firmware, the road, the commands with
// their exit codes and output, and the outcome.
TEST_F(RunLog, EachRunLeavesOneRecordWithItsFields) {
    Start({}, Environment(), STANDIN_SETUP);
    Apply();
    Succeeded();
    app_->Close();
    Start({}, Environment(L"2"), STANDIN_SETUP);
    Apply();
    ExpectBox(L"设置失败\r\n\r\n配置程序说明的原因：\r\nerror stand-in told to fail with exit code 2\r\n"
              L"configuring stage2 failed\r\n\r\n本次安装写下的文件已全部删除，启动菜单没有改变。"
              L"\r\n\r\n这个映象先前的安装没有被改动，仍能从启动菜单启动。",
              CAPTION_INFO);
    app_->Close();
    files::WriteBytes(stateFile(), "moved");
    ASSERT_EQ(RunToEnd(STANDIN_SETUP, L"/repair \"" + bootRecord() + L"\"", Environment()), 0u);
    Start({}, Environment(), STANDIN_SETUP);
    app_->SetField(IDC_BOOT_FILE, bootIni());
    HWND dialog = OpenRemoval();
    ASSERT_NE(dialog, nullptr);
    SendMessageW(GetDlgItem(dialog, IDC_REMOVE_LIST), LB_SETCURSEL, 0, 0);
    app_->Command(dialog, IDC_REMOVE_DELETE);
    gui::Box question = app_->WaitBox();  // the removal asks first
    ASSERT_TRUE(question);
    app_->Press(question.window, IDYES);
    ExpectBox(L"已删除启动菜单项和它的文件。", CAPTION_INFO);
    app_->Press(dialog, IDCANCEL);

    std::vector<std::wstring> records = LogRecords();
    ASSERT_EQ(records.size(), 4u) << files::ReadBytes(LogPath());
    const struct {
        const wchar_t* action;
        const wchar_t* command;  // in the first command's line
        const wchar_t* exitCode;
        const wchar_t* outcome;
    } expected[] = {
        {L"操作：安装 ", L"zentrix.exe\" -1 ", L"退出码：1\r\n", L"结果：设置成功\r\n"},
        {L"操作：安装 ", L"zentrix.exe\" -1 ", L"退出码：2\r\n", L"结果：设置失败\r\n"},
        {L"操作：修复 ", L" -c\r\n", L"退出码：0\r\n", L"结果：完好\r\n"},
        {L"操作：删除 ", nullptr, nullptr, L"结果：已删除\r\n"},
    };
    for (size_t i = 0; i < 4; ++i) {
        const std::wstring& r = records[i];
        SCOPED_TRACE(files::Utf8(r));
        EXPECT_EQ(r.rfind(L"==== Quorvex 20", 0), 0u);
        EXPECT_NE(r.find(L" UTC ====\r\n程序版本：" QUORVEX_VERSION_TEXT L"\r\nWindows：5.1 build 2600"), std::wstring::npos);
        EXPECT_NE(r.find(L"\r\n固件：BIOS\r\n启动菜单：BOOT.ini\r\n"), std::wstring::npos);
        EXPECT_NE(r.find(expected[i].action), std::wstring::npos);
        if (expected[i].command != nullptr) {
            EXPECT_NE(r.find(L"命令：\""), std::wstring::npos);
            EXPECT_NE(r.find(expected[i].command), std::wstring::npos);
            EXPECT_NE(r.find(expected[i].exitCode), std::wstring::npos);
            EXPECT_NE(r.find(L"输出：\r\nYour Command Parameters Are :"), std::wstring::npos);
        }
        EXPECT_NE(r.find(expected[i].outcome), std::wstring::npos);
    }
    // The repair: the check, the configurator again, the check again.
    EXPECT_NE(records[2].find(L"floppy image " ), std::wstring::npos);
    EXPECT_NE(records[2].find(L"moved since the install"), std::wstring::npos);
    EXPECT_NE(records[2].find(L"退出码：1\r\n"), std::wstring::npos);
    // Paths are in it: the user is told so in the help.
    EXPECT_NE(records[0].find(L"a.img"), std::wstring::npos);
    Descriptor log = Set(LogPath());
    EXPECT_EQ(log.entries, KeptEntries(false)) << Describe(log);
}

// The copy button puts this run's record, exactly as the log holds it, on
// the clipboard.
TEST_F(RunLog, CopyButtonPutsThisRunsRecordOnTheClipboard) {
    Start({}, Environment(), STANDIN_SETUP);
    Apply([&](HWND result) {
        ASSERT_TRUE(IsWindowEnabled(GetDlgItem(result, IDC_RESULT_COPY)));
        Picture(L"setup-result-copy", result);
        app_->Command(result, IDC_RESULT_COPY);
        app_->Settle();
    });
    Succeeded();
    std::vector<std::wstring> records = LogRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(files::Utf8(ClipboardText()), files::Utf8(records[0]));
}

// The cap holds: the oldest records go, whole, and the newest is at the end.
TEST_F(RunLog, CapDropsTheOldestRecordsWhole) {
    auto environment = Environment();
    environment.push_back({L"QUORVEX_LOG_CAP", L"2000"});
    Start({}, environment, STANDIN_SETUP);
    for (int i = 0; i < 4; ++i) {
        Apply();
        Succeeded();
    }
    std::string bytes = files::ReadBytes(LogPath());
    EXPECT_LE(bytes.size(), 2000u);
    std::vector<std::wstring> records = LogRecords();
    ASSERT_GE(records.size(), 1u);
    ASSERT_LT(records.size(), 4u) << "four records of this size must not fit 2000 bytes";
    for (const std::wstring& r : records) EXPECT_NE(r.find(L"结果：设置成功\r\n\r\n"), std::wstring::npos) << files::Utf8(r);
}

// ---- the check and the repair ----------------------------------------------

using Repair = Kept;

// The Remove window shows each install's state; Repair is offered for a
// moved one, runs the configurator again on its files, leaves BOOT.ini as
// it is, and the install is intact afterwards.
TEST_F(Repair, RemoveWindowShowsTheStateAndRepairsAMovedInstall) {
    Start({}, Environment(), STANDIN_SETUP);
    Apply();
    Succeeded();
    const std::string bootIniAfterInstall = files::ReadBytes(bootIni());
    files::WriteBytes(stateFile(), "moved");
    app_->SetField(IDC_BOOT_FILE, bootIni());
    HWND dialog = OpenRemoval();
    ASSERT_NE(dialog, nullptr);
    HWND list = GetDlgItem(dialog, IDC_REMOVE_LIST);
    std::vector<std::wstring> items = ListItems(list);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(files::Utf8(items[0]), "“kept”  " + files::Utf8(bootRecord()) + "  [文件已移动，可以修复]");
    // The first entry is chosen as the window opens, so Repair is offered at once.
    EXPECT_TRUE(Eventually([&] { return IsWindowEnabled(GetDlgItem(dialog, IDC_REMOVE_REPAIR)) != FALSE; }));
    Picture(L"setup-remove-repair", dialog);
    app_->Command(dialog, IDC_REMOVE_REPAIR);
    ExpectBox(L"已修复：检查结果完好，启动菜单项没有改变。", CAPTION_INFO);
    items = ListItems(list);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_NE(items[0].find(L"[完好]"), std::wstring::npos) << files::Utf8(items[0]);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_REMOVE_REPAIR)));
    app_->Press(dialog, IDCANCEL);

    EXPECT_EQ(files::ReadBytes(bootIni()), bootIniAfterInstall);
    const DWORD hsr = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
    for (const std::wstring& file : InstallFiles())
        if (file.find(L".img") == std::wstring::npos) EXPECT_EQ(files::Attributes(file) & hsr, hsr) << files::Utf8(file);
    EXPECT_FALSE(files::Exists(save() + L"\\zentrix.exe"));
    // The configurator's runs: install, check (window), check, repair, check, check (window again).
    std::string commands = files::ReadBytes(work_ + L"\\command.log");
    size_t runs = static_cast<size_t>(std::count(commands.begin(), commands.end(), '\n'));
    size_t checks = 0;
    for (size_t at = commands.find(" -c"); at != std::string::npos; at = commands.find(" -c", at + 1)) ++checks;
    EXPECT_EQ(runs, 6u) << commands;
    EXPECT_EQ(checks, 4u) << commands;
}

// The same from the setup's command line: exit code 0 once intact, 1 when
// the install can't be repaired in place, 2 for a file that is no install.
TEST_F(Repair, CommandLineRepairsAndSaysSoByItsExitCode) {
    Start({}, Environment(), STANDIN_SETUP);
    Apply();
    Succeeded();
    app_->Close();
    const std::wstring args = L"/repair \"" + bootRecord() + L"\"";
    files::WriteBytes(stateFile(), "missing");
    EXPECT_EQ(RunToEnd(STANDIN_SETUP, args, Environment()), 1u);
    EXPECT_EQ(files::ReadBytes(stateFile()), "missing") << "nothing to repair in place";
    files::WriteBytes(stateFile(), "moved");
    EXPECT_EQ(RunToEnd(STANDIN_SETUP, args, Environment()), 0u);
    EXPECT_EQ(files::ReadBytes(stateFile()), "intact");
    EXPECT_EQ(RunToEnd(STANDIN_SETUP, args, Environment()), 0u) << "intact: nothing to do";
    EXPECT_EQ(RunToEnd(STANDIN_SETUP, L"/repair \"" + work_ + L"\\a.img\"", Environment()), 2u);
    EXPECT_EQ(RunToEnd(STANDIN_SETUP, L"/repair", Environment()), 2u);
}

}  // namespace
