// The setup's windows at the screen's DPI (Wine's "LogPixels"), 96 and 144
// (150%): each window opened as a user opens it, every control's text
// measured in the font it is drawn in, at that DPI, against the control's
// rectangle: nothing cut, nothing over another, nothing outside its window.
// A picture of each goes to QUORVEX_PICTURES (tools/setup-screenshot).
#include "gui_fixture.h"

#include <commctrl.h>

#include <vector>

namespace {

using namespace setup_gui;

const wchar_t DESKTOP_KEY[] = L"Control Panel\\Desktop";
const wchar_t FONTS_KEY[] = L"System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts";

void SetLogPixels(DWORD dpi) {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        HKEY key = nullptr;
        const wchar_t* path = root == HKEY_CURRENT_USER ? DESKTOP_KEY : FONTS_KEY;
        if (RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) continue;
        RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
        RegCloseKey(key);
    }
}

// The font a control is drawn in, made again here at the DPI: the
// dialog's own ("宋体" 9 points), or the about box's label fonts, whose
// pixel sizes are given at 96 DPI.
struct ControlFont {
    int id;
    int pixels96;
    int weight;
};
constexpr ControlFont ABOUT_FONTS[] = {
    {IDC_ABOUT_PRODUCT, 19, FW_BOLD},  {IDC_ABOUT_AUTHOR, 14, FW_NORMAL}, {IDC_ABOUT_VERSION, 14, FW_NORMAL},
    {IDC_ABOUT_HOME_PAGE, 12, FW_NORMAL}, {IDC_ABOUT_MAIL, 12, FW_NORMAL}, {IDC_ABOUT_NOTICE, 13, FW_NORMAL},
};

HFONT FontFor(HWND window, int id, int dpi) {
    int height = -MulDiv(9, dpi, 72);
    int weight = FW_NORMAL;
    if (gui::WindowText(window) == L"关于Quorvex设置程序")
        for (const ControlFont& font : ABOUT_FONTS)
            if (font.id == id) height = -MulDiv(font.pixels96, dpi, 96), weight = font.weight;
    return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"宋体");
}

// Each text control whose text (its "&" not drawn) is wider or taller than
// the room its control gives it, one line each ("" when all fit).
std::string CutTexts(HWND window, int dpi) {
    std::string faults;
    HDC dc = GetDC(window);
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        std::wstring kind = gui::ClassOf(child), text = gui::WindowText(child);
        bool button = _wcsicmp(kind.c_str(), L"Button") == 0, label = _wcsicmp(kind.c_str(), L"Static") == 0;
        if (!IsWindowVisible(child) || (!button && !label) || text.empty()) continue;
        LONG style = GetWindowLongW(child, GWL_STYLE);
        if (label && (style & 0x1F) > SS_RIGHT) continue;  // pictures and frames
        std::wstring drawn;
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] != L'&' || (i + 1 < text.size() && text[i + 1] == L'&')) drawn += text[i];
        int id = GetDlgCtrlID(child);
        HFONT font = FontFor(window, id, dpi);
        HGDIOBJ before = SelectObject(dc, font);
        RECT place;
        GetClientRect(child, &place);
        // What the control keeps for itself: a button's frame, a check box's box.
        int room = place.right;
        if (button && (style & 0x0F) == BS_AUTOCHECKBOX) room -= MulDiv(16, dpi, 96);
        else if (button && (style & 0x0F) != BS_GROUPBOX) room -= MulDiv(6, dpi, 96);
        // Labels and multi-line buttons wrap at words (and between Chinese
        // characters): their text must fit the control's height.
        bool wraps = label || (style & BS_MULTILINE) != 0;
        RECT need{0, 0, wraps ? room : 0, 0};
        DrawTextW(dc, drawn.c_str(), static_cast<int>(drawn.size()), &need,
                  DT_CALCRECT | DT_NOPREFIX | (wraps ? DT_WORDBREAK : DT_SINGLELINE));
        SIZE extent{need.right, need.bottom};
        SelectObject(dc, before);
        DeleteObject(font);
        if (extent.cx > room || extent.cy > place.bottom)
            faults += "control " + std::to_string(id) + " \"" + files::Utf8(text) + "\" needs " +
                      std::to_string(extent.cx) + "x" + std::to_string(extent.cy) + ", has " + std::to_string(room) +
                      "x" + std::to_string(place.bottom) + "\n";
    }
    ReleaseDC(window, dc);
    return faults;
}

// A status bar panel's rectangle and text, read through a buffer in the
// program's memory. Failure value: an empty rectangle.
RECT StatusPanel(HWND status, int part, std::wstring* text) {
    RECT place{};
    DWORD id = 0;
    GetWindowThreadProcessId(status, &id);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, id);
    if (process == nullptr) return place;
    constexpr size_t CHARS = 512;
    auto* remote = static_cast<BYTE*>(
        VirtualAllocEx(process, nullptr, sizeof(RECT) + CHARS * sizeof(wchar_t), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    DWORD_PTR result = 0;
    SendMessageTimeoutW(status, SB_GETRECT, part, reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG, 5000, &result);
    ReadProcessMemory(process, remote, &place, sizeof place, nullptr);
    SendMessageTimeoutW(status, SB_GETTEXTW, part, reinterpret_cast<LPARAM>(remote + sizeof(RECT)), SMTO_ABORTIFHUNG,
                        5000, &result);
    std::vector<wchar_t> chars(CHARS, L'\0');
    ReadProcessMemory(process, remote + sizeof(RECT), chars.data(), (CHARS - 1) * sizeof(wchar_t), nullptr);
    *text = chars.data();
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return place;
}

// Each status panel whose text is wider than the panel, or that shows
// nothing (the editor's clock and note must both show), one line each.
std::string CutPanels(HWND status, int parts, int dpi) {
    std::string faults;
    HDC dc = GetDC(status);
    HFONT font = CreateFontW(-MulDiv(9, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"宋体");
    HGDIOBJ before = SelectObject(dc, font);
    for (int part = 0; part < parts; ++part) {
        std::wstring text;
        RECT place = StatusPanel(status, part, &text);
        if (!text.empty() && text[0] == L'\t') text.erase(0, 1);  // centred
        if (text.empty()) faults += "panel " + std::to_string(part) + " shows nothing\n";
        SIZE extent{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
        if (extent.cx > place.right - place.left)
            faults += "panel " + std::to_string(part) + " \"" + files::Utf8(text) + "\" needs " +
                      std::to_string(extent.cx) + ", has " + std::to_string(place.right - place.left) + "\n";
    }
    SelectObject(dc, before);
    DeleteObject(font);
    ReleaseDC(status, dc);
    return faults;
}

class Dpi : public SetupGui, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        SetupGui::SetUp();
        SetLogPixels(static_cast<DWORD>(GetParam()));
    }
    void TearDown() override {
        SetupGui::TearDown();
        SetLogPixels(96);
    }
    void Check(HWND window, const std::wstring& name) {
        ASSERT_NE(window, nullptr) << files::Utf8(name) << " did not open";
        app_->Settle();
        EXPECT_EQ(gui::LayoutFaults(window), "") << files::Utf8(name);
        EXPECT_EQ(CutTexts(window, GetParam()), "") << files::Utf8(name);
        Picture(name + L"-" + std::to_wstring(GetParam()), window);
    }
};

TEST_P(Dpi, EveryWindowShowsItsTextsWhole) {
    const int dpi = GetParam();
    files::MakeFile(work_ + L"\\a.img", SIZE_1440);
    std::wstring bootIni = work_ + L"\\boot.ini";
    // A line with a byte the code page cannot show: the status bar's note.
    files::WriteBytes(bootIni, XP_BOOT_INI + "c:\\x.bin=\"\xFF\"\r\n");
    Start({}, {{L"QUORVEX_SHUTDOWN_LOG", work_ + L"\\shutdown.log"}}, STANDIN_SETUP);
    // The window is laid out in the dialog's font, which follows the DPI:
    // its client area grows with it (437 pixels wide at 96).
    RECT client;
    GetClientRect(app_->Main(), &client);
    EXPECT_NEAR(client.right, MulDiv(437, dpi, 96), MulDiv(437, dpi, 96) / 8) << "the window did not follow the DPI";
    Check(app_->Main(), L"main-window");

    app_->Click(IDC_ABOUT_BUTTON);
    HWND about = app_->WaitDialog(L"关于Quorvex设置程序", 10s);
    Check(about, L"about");
    if (about != nullptr) app_->Press(about, IDCANCEL);

    app_->SetField(IDC_BOOT_FILE, bootIni);
    app_->Click(IDC_OPEN_EDITOR);
    HWND editor = app_->WaitDialog(L"启动文件编辑器", 30s);
    Check(editor, L"editor");
    if (editor != nullptr) {
        Sleep(1200);  // the clock's first tick
        EXPECT_EQ(CutPanels(GetDlgItem(editor, IDC_EDIT_STATUS), 2, dpi), "");
    }
    if (editor != nullptr) PostMessageW(editor, WM_COMMAND, CMD_EDIT_EXIT, 0);
    app_->Settle();

    app_->SetField(IDC_IMAGE_FILE, work_ + L"\\a.img");
    app_->SetField(IDC_SAVE_FOLDER, work_ + L"\\save");
    app_->Click(IDC_APPLY_BUTTON);
    HWND result = app_->WaitDialog(L"执行结果", 60s);
    Check(result, L"result");
    if (result != nullptr) app_->Press(result, IDOK);
    ExpectBox(L"设置成功", CAPTION_INFO);
    gui::Box question = app_->WaitBox();
    ASSERT_TRUE(question);
    app_->Press(question.window, IDNO);

    PostMessageW(app_->Main(), WM_SYSCOMMAND, CMD_REMOVE, 0);
    HWND removal = app_->WaitDialog(L"删除安装");
    Check(removal, L"remove");
    if (removal != nullptr) app_->Press(removal, IDCANCEL);
}

INSTANTIATE_TEST_SUITE_P(Screens, Dpi, ::testing::Values(96, 144),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
