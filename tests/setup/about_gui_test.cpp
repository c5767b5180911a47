// The about box driven as a person would drive it: opened in its three
// ways, its texts, the links (pressed, released anywhere, opened through the
// shell), the bug-report mail, the shell's About box, the system
// information tool found through the registry, and the update button.
#include "gui_fixture.h"

namespace {

using namespace setup_gui;

const std::wstring ABOUT_CAPTION = L"关于Quorvex设置程序";
const std::wstring HOME_PAGE = L"https://quorvex.example.org/";
const std::wstring MAIL = L"quorvex@example.org";
const wchar_t MSINFO_KEY[] = L"SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
const wchar_t LOCATION_KEY[] = L"SOFTWARE\\Microsoft\\Shared Tools Location";

std::string Cp936(const std::wstring& text) {
    int length = WideCharToMultiByte(936, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(936, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), length, nullptr, nullptr);
    return bytes;
}

// While it lives, the shell opens links of the protocol with the test
// child, which records the link it was given into a file.
class ProtocolStandIn {
public:
    ProtocolStandIn(const std::wstring& protocol, const std::wstring& record)
        : key_(protocol + L"\\shell\\open\\command") {
        wchar_t previous[1024] = {};
        LONG size = sizeof previous;
        had_ = RegQueryValueW(HKEY_CLASSES_ROOT, key_.c_str(), previous, &size) == ERROR_SUCCESS;
        previous_ = previous;
        HKEY root = nullptr;
        if (RegCreateKeyW(HKEY_CLASSES_ROOT, protocol.c_str(), &root) == ERROR_SUCCESS) {
            RegSetValueExW(root, L"URL Protocol", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t));
            RegCloseKey(root);
        }
        std::wstring command = L"\"" + CHILD + L"\" record \"" + record + L"\" \"%1\"";
        RegSetValueW(HKEY_CLASSES_ROOT, key_.c_str(), REG_SZ, command.c_str(), 0);
    }
    ~ProtocolStandIn() {
        if (had_) RegSetValueW(HKEY_CLASSES_ROOT, key_.c_str(), REG_SZ, previous_.c_str(), 0);
    }

private:
    std::wstring key_, previous_;
    bool had_ = false;
};

void SetMachineText(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

class About : public SetupGui {
protected:
    void SetUp() override {
        SetupGui::SetUp();
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, MSINFO_KEY);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, LOCATION_KEY);
    }
    void TearDown() override {
        SetupGui::TearDown();
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, MSINFO_KEY);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, LOCATION_KEY);
    }
    // Starts the program and opens the about box with its About button.
    HWND OpenAbout(const std::vector<std::pair<std::wstring, std::wstring>>& environment = {}) {
        Start({}, environment);
        app_->Click(IDC_ABOUT_BUTTON);
        return about_ = app_->WaitDialog(ABOUT_CAPTION, 10s);
    }
    HWND Label(int id) const { return GetDlgItem(about_, id); }
    RECT Place(int id) const {
        RECT place;
        GetWindowRect(Label(id), &place);
        return place;
    }
    void Post(int id, UINT message, int x, int y) {
        PostMessageW(Label(id), message, message == WM_LBUTTONDOWN ? MK_LBUTTON : 0,
                     MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
        app_->Settle();
    }
    bool AboutOpen() const { return IsWindow(about_) && IsWindowVisible(about_); }

    HWND about_ = nullptr;
};

// The three ways in: the About button, a click on the picture and the
// system menu's "关于 ..."; each shows the same box.
TEST_F(About, OpensFromTheButtonThePictureAndTheSystemMenu) {
    Start();
    const std::vector<std::function<void()>> openers = {
        [&] { app_->Click(IDC_ABOUT_BUTTON); },
        [&] {
            PostMessageW(app_->Main(), WM_COMMAND, MAKEWPARAM(IDC_EMBLEM, STN_CLICKED),
                         reinterpret_cast<LPARAM>(app_->Control(IDC_EMBLEM)));
        },
        [&] { PostMessageW(app_->Main(), WM_SYSCOMMAND, CMD_ABOUT, 0); },
    };
    for (size_t way = 0; way < openers.size(); ++way) {
        openers[way]();
        about_ = app_->WaitDialog(ABOUT_CAPTION, 10s);
        ASSERT_NE(about_, nullptr) << "way " << way;
        struct Text {
            int id;
            std::wstring text;
        };
        const Text texts[] = {
            {IDC_ABOUT_PRODUCT, L"Quorvex程序"}, {IDC_ABOUT_AUTHOR, L"作者：DORVAN"}, {IDC_ABOUT_VERSION, L"版本：" QUORVEX_VERSION},
            {IDC_ABOUT_HOME_PAGE, HOME_PAGE},        {IDC_ABOUT_MAIL, MAIL},           {IDC_ABOUT_SYSTEM_INFO, L"系统(&S)"},
            {IDC_ABOUT_UPDATE, L"升级(&U)"},
        };
        for (const Text& text : texts)
            EXPECT_EQ(files::Utf8(gui::WindowText(Label(text.id))), files::Utf8(text.text)) << text.id;
        std::string notice = files::Utf8(gui::WindowText(Label(IDC_ABOUT_NOTICE)));
        EXPECT_NE(notice.find("2003"), std::string::npos) << notice;
        EXPECT_NE(notice.find("GNU GPL 第 3 版或更新版本"), std::string::npos) << "the licence: " << notice;
        if (way == 0) Picture(L"about");
        PostMessageW(about_, WM_CLOSE, 0, 0);
        ASSERT_TRUE(Eventually([&] { return !AboutOpen(); }));
    }
}

// A click on the main window's emblem opens the box on its mouse-down, so
// its mouse-up goes to the box (or comes while the box shows): either way
// the emblem is back in its place once the box is closed, click after click.
TEST_F(About, EmblemReturnsToItsPlaceAfterItsClick) {
    Start();
    HWND emblem = app_->Control(IDC_EMBLEM);
    auto placeOf = [&] {
        RECT place;
        GetWindowRect(emblem, &place);
        return place;
    };
    const RECT before = placeOf();
    for (bool upWhileOpen : {false, false, true, false}) {
        PostMessageW(emblem, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
        if (upWhileOpen) PostMessageW(emblem, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
        about_ = app_->WaitDialog(ABOUT_CAPTION, 10s);
        ASSERT_NE(about_, nullptr) << "the emblem's click opened no about box";
        PostMessageW(about_, WM_CLOSE, 0, 0);
        ASSERT_TRUE(Eventually([&] { return !AboutOpen(); }));
        app_->Settle();
        RECT after = placeOf();
        EXPECT_EQ(after.left, before.left) << "mouse-up while open: " << upWhileOpen;
        EXPECT_EQ(after.top, before.top) << "mouse-up while open: " << upWhileOpen;
    }
    // A mouse-up alone moves nothing.
    PostMessageW(emblem, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    app_->Settle();
    EXPECT_EQ(placeOf().left, before.left);
    EXPECT_EQ(placeOf().top, before.top);
}

// The about box keeps its size (the user cannot drag it) and shows every
// control whole inside its panel, none over another.
TEST_F(About, ShowsEveryControlWhole) {
    ASSERT_NE(OpenAbout(), nullptr);
    EXPECT_EQ(GetWindowLongW(about_, GWL_STYLE) & WS_THICKFRAME, 0) << "a frame the user can drag";
    EXPECT_EQ(gui::LayoutFaults(about_), "");
    EXPECT_EQ(gui::AccessKeyFaults(about_, false), "");
}

// The picture opens the shell's About box with the program's name.
TEST_F(About, PictureOpensTheShellAboutBox) {
    ASSERT_NE(OpenAbout(), nullptr);
    Post(IDC_ABOUT_ICON, WM_LBUTTONDOWN, 5, 5);
    Post(IDC_ABOUT_ICON, WM_LBUTTONUP, 5, 5);
    HWND shell = app_->WaitDialog(L"", 10s, about_);
    ASSERT_NE(shell, nullptr) << "no shell About box";
    std::string title = files::Utf8(gui::WindowText(shell));
    EXPECT_NE(title.find("Quorvex设置程序"), std::string::npos) << title;
    bool extra = false;
    for (HWND child = GetWindow(shell, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        extra = extra || gui::WindowText(child) == L"Quorvex设置程序 V" QUORVEX_VERSION;
    EXPECT_TRUE(extra) << "the extra text";
    app_->Press(shell, IDOK);
}

// A link sinks while pressed and comes back when released, also outside
// it; then the shell opens its address.
TEST_F(About, LinksOpenWhenReleasedAnywhere) {
    struct LinkCase {
        int id;
        const wchar_t* protocol;
        std::wstring opened;
    };
    const LinkCase links[] = {{IDC_ABOUT_HOME_PAGE, L"https", HOME_PAGE}, {IDC_ABOUT_MAIL, L"mailto", L"MAILTO:" + MAIL}};
    ASSERT_NE(OpenAbout(), nullptr);
    for (const LinkCase& link : links) {
        std::wstring record = work_ + L"\\" + link.protocol + L".txt";
        ProtocolStandIn standIn(link.protocol, record);
        RECT before = Place(link.id);
        Post(link.id, WM_LBUTTONDOWN, 3, 3);
        RECT pressed = Place(link.id);
        EXPECT_EQ(pressed.left - before.left, 2);
        EXPECT_EQ(pressed.top - before.top, 2);
        EXPECT_FALSE(files::Exists(record)) << "opened before the release";
        Post(link.id, WM_LBUTTONUP, -40, 60);  // released outside the label
        RECT after = Place(link.id);
        EXPECT_EQ(after.left, before.left);
        EXPECT_EQ(after.top, before.top);
        ASSERT_TRUE(Eventually([&] { return files::Exists(record); }, 10s)) << "not opened";
        EXPECT_TRUE(Eventually([&] { return files::ReadBytes(record) == files::Utf8(link.opened); }))
            << files::ReadBytes(record);
    }
    ExpectNoBox();
}

// The product's name mails a bug report dated now.
TEST_F(About, ProductNameMailsABugReport) {
    std::wstring record = work_ + L"\\mail.txt";
    ProtocolStandIn standIn(L"mailto", record);
    ASSERT_NE(OpenAbout(), nullptr);
    Post(IDC_ABOUT_PRODUCT, WM_LBUTTONDOWN, 3, 3);
    Post(IDC_ABOUT_PRODUCT, WM_LBUTTONUP, 3, 3);
    ASSERT_TRUE(Eventually([&] { return files::Exists(record); }, 10s)) << "no mail";
    std::string link = files::ReadBytes(record);
    std::string start = Cp936(L"MAILTO:" + MAIL + L"?SUBJECT=");
    std::string end = Cp936(L" Quorvex设置程序 V" QUORVEX_VERSION " BUG REPORT");
    ASSERT_GT(link.size(), start.size() + end.size()) << link;
    EXPECT_EQ(link.substr(0, start.size()), start);
    EXPECT_EQ(link.substr(link.size() - end.size()), end);
    SYSTEMTIME now;
    GetLocalTime(&now);
    EXPECT_NE(link.find(std::to_string(now.wYear)), std::string::npos) << "the date: " << link;
}

// The system button starts the tool the registry names, or does nothing.
struct SystemCase {
    const char* name;
    bool msinfoKey;     // Shared Tools\MSINFO, value PATH: the program
    bool locationKey;   // Shared Tools Location, value MSINFO: its folder
    bool toolThere;
    bool started;
};

class AboutSystem : public About, public ::testing::WithParamInterface<SystemCase> {};

TEST_P(AboutSystem, StartsTheToolTheRegistryNames) {
    const SystemCase& c = GetParam();
    std::wstring tool = work_ + L"\\MSINFO32.EXE";
    if (c.toolThere) ASSERT_TRUE(CopyFileW(CHILD.c_str(), tool.c_str(), FALSE));
    if (c.msinfoKey) SetMachineText(MSINFO_KEY, L"PATH", tool);
    if (c.locationKey) SetMachineText(LOCATION_KEY, L"MSINFO", work_);
    std::wstring started = work_ + L"\\started.txt";
    ASSERT_NE(OpenAbout({{L"TEST_CHILD_STARTED", started}}), nullptr);
    PostMessageW(Label(IDC_ABOUT_SYSTEM_INFO), BM_CLICK, 0, 0);
    EXPECT_EQ(Eventually([&] { return files::Exists(started); }, c.started ? 10s : 1500ms), c.started);
    ExpectNoBox();
    EXPECT_EQ(app_->WaitDialog(L"", 300ms, about_), nullptr) << "a window was shown";
    EXPECT_TRUE(AboutOpen());
}

INSTANTIATE_TEST_SUITE_P(Table, AboutSystem,
                         ::testing::Values(SystemCase{"no_keys", false, false, true, false},
                                           SystemCase{"msinfo_path", true, false, true, true},
                                           SystemCase{"tools_location", false, true, true, true},
                                           SystemCase{"named_tool_missing", true, false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The update button beeps and does nothing else.
TEST_F(About, UpdateButtonDoesNothingElse) {
    ASSERT_NE(OpenAbout(), nullptr);
    PostMessageW(Label(IDC_ABOUT_UPDATE), BM_CLICK, 0, 0);
    ExpectNoBox();
    EXPECT_EQ(app_->WaitDialog(L"", 300ms, about_), nullptr);
    EXPECT_TRUE(AboutOpen());
}

}  // namespace
