#include "uMain.h"

#include <commctrl.h>
#include <shellapi.h>

#include "Application.h"
#include "BootMenuFile.h"
#include "BootRoad.h"
#include "Errors.h"
#include "Files.h"
#include "ImageSize.h"
#include "MessageBoxes.h"
#include "ShellBrowser.h"
#include "Texts.h"
#include "resource.h"
#include "uAppAbout.h"
#include "uEdit.h"

static_assert(IDD_MAIN == 100);

namespace {

// DefaultMenuText: -> the menu text a user starts with: the one of the
// run's language when the ANSI code page can hold it (BOOT.ini is written
// in it), else the English one, plain ASCII, which every code page holds.
std::wstring DefaultMenuText() {
    std::wstring text = LoadText(IDS_DEFAULT_MENU_TEXT);
    if (!CharactersOutsideAnsi(text).empty()) text = LoadTextIn(IDS_DEFAULT_MENU_TEXT, UiLanguage::English);
    return text;
}

constexpr BYTE TRANSLUCENT_ALPHA = 210;
constexpr UINT FADE_IN_MS = 250;

// How the controls follow the window's size: the fields and their group
// boxes stretch, their buttons keep to the right, the bottom row to the
// bottom right.
struct Placement {
    int control;
    unsigned anchors;
};
constexpr Placement PLACEMENTS[] = {
    {IDC_START_GROUP, AnchorLayout::StretchX},      {IDC_FILES_GROUP, AnchorLayout::StretchX},
    {IDC_FLATEDIT1, AnchorLayout::StretchX},        {IDC_FLATEDIT2, AnchorLayout::StretchX},
    {IDC_FLATEDIT3, AnchorLayout::StretchX},        {IDC_FLATEDIT4, AnchorLayout::StretchX},
    {IDC_FLATSPEEDBUTTON1, AnchorLayout::MoveX},    {IDC_FLATSPEEDBUTTON4, AnchorLayout::MoveX},
    {IDC_FLATSPEEDBUTTON2, AnchorLayout::MoveX},    {IDC_FLATSPEEDBUTTON3, AnchorLayout::MoveX},
    {IDC_FLATBUTTON1, AnchorLayout::MoveX | AnchorLayout::MoveY},
    {IDC_FLATBUTTON2, AnchorLayout::MoveX | AnchorLayout::MoveY},
    {IDC_FLATBUTTON3, AnchorLayout::MoveX | AnchorLayout::MoveY},
    {IDC_FLATBUTTON4, AnchorLayout::MoveX | AnchorLayout::MoveY},
};

// The hints of the main window's controls.
struct Hint {
    int control;
    unsigned text;
};
constexpr Hint HINTS[] = {
    {IDC_FLATCHECKBOX1, IDS_HINT_FLATCHECKBOX1},       {IDC_FLATEDIT1, IDS_HINT_FLATEDIT1},
    {IDC_FLATSPEEDBUTTON1, IDS_HINT_FLATSPEEDBUTTON1}, {IDC_FLATEDIT2, IDS_HINT_FLATEDIT2},
    {IDC_FLATEDIT3, IDS_HINT_FLATEDIT3},               {IDC_FLATSPEEDBUTTON4, IDS_HINT_FLATSPEEDBUTTON4},
    {IDC_FLATSPEEDBUTTON2, IDS_HINT_FLATSPEEDBUTTON2}, {IDC_FLATEDIT4, IDS_HINT_FLATEDIT4},
    {IDC_FLATSPEEDBUTTON3, IDS_HINT_FLATSPEEDBUTTON3}, {IDC_FLATBUTTON1, IDS_HINT_FLATBUTTON1},
    {IDC_FLATBUTTON2, IDS_HINT_FLATBUTTON2},           {IDC_FLATBUTTON3, IDS_HINT_FLATBUTTON3},
    {IDC_FLATBUTTON4, IDS_HINT_FLATBUTTON4},
};

}  // namespace

bool TMainForm::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
    static const MessageRoute<TMainForm> routes[] = {
        {WM_INITDIALOG, &TMainForm::FormCreate},   {WM_COMMAND, &TMainForm::WMCommand},
        {WM_STAYONTOP, &TMainForm::WMStayOnTop},
        {WM_CTLCOLOREDIT, &TMainForm::WMCtlColorEdit}, {WM_SIZE, &TMainForm::WMSize},
        {WM_CLOSE, &TMainForm::WMClose},           {WM_DESTROY, &TMainForm::WMDestroy},
        {WM_GETMINMAXINFO, &TMainForm::WMGetMinMaxInfo},
        {WM_DROPFILES, &TMainForm::WMDropFiles},
    };
    // Commands of the system menu that are not ours go to the default handling.
    if (message == WM_SYSCOMMAND) return WMSysCommand(wParam);
    return Route(this, routes, message, wParam, lParam, result);
}

INT_PTR TMainForm::WMCommand(WPARAM wParam, LPARAM) {
    static const CommandRoute<TMainForm> routes[] = {
        {IDC_FLATBUTTON1, &TMainForm::FlatButton1Click},
        {IDC_FLATBUTTON2, &TMainForm::FlatButton2Click},
        {IDC_FLATBUTTON3, &TMainForm::FlatButton3Click},
        {IDC_FLATBUTTON4, &TMainForm::FlatButton4Click},
        {IDC_FLATCHECKBOX1, &TMainForm::FlatCheckBox1Click},
        {IDC_FLATSPEEDBUTTON1, &TMainForm::FlatSpeedButton1Click},
        {IDC_FLATSPEEDBUTTON2, &TMainForm::FlatSpeedButton2Click},
        {IDC_FLATSPEEDBUTTON3, &TMainForm::FlatSpeedButton3Click},
        {IDC_FLATSPEEDBUTTON4, &TMainForm::FlatSpeedButton4Click},
    };
    int id = LOWORD(wParam);
    // Enter installs nothing and Escape closes nothing: only the buttons act.
    if (id == IDOK || id == IDCANCEL) return 0;
    if (id == IDC_IMAGE1) {
        if (HIWORD(wParam) == STN_CLICKED) FlatButton4Click();
        return 0;
    }
    RouteCommand(this, routes, id);
    return 0;
}

INT_PTR TMainForm::FormCreate(WPARAM, LPARAM) {
    TheApplication().mainWindow = Handle();
    HICON emblem = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_EMBLEM));
    SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(emblem));
    SendMessageW(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(emblem));
    for (const Hint& hint : HINTS) SetHint(hint.control, hint.text);
    int parts[] = {50};
    SendMessageW(Item(IDC_STATUSBAR), SB_SETPARTS, 1, reinterpret_cast<LPARAM>(parts));
    SetText(IDC_FLATEDIT2, DefaultMenuText());
    SubclassImage1();
    for (const Placement& placement : PLACEMENTS) layout_.Remember(Handle(), placement.control, placement.anchors);
    RECT frame;
    GetWindowRect(Handle(), &frame);
    designedSize_ = SIZE{frame.right - frame.left, frame.bottom - frame.top};

    ExplorerDrop1.SetDestinationControl(Item(IDC_FLATEDIT1));
    ExplorerDrop1.OnDropped = [this](TExplorerDrop&, const std::vector<std::wstring>& files, int count, int, int) {
        ExplorerDrop1Dropped(files, count);
    };
    ExplorerDrop2.SetDestinationControl(Item(IDC_FLATEDIT3));
    ExplorerDrop2.OnDropped = [this](TExplorerDrop&, const std::vector<std::wstring>& files, int count, int, int) {
        ExplorerDrop2Dropped(files, count);
    };
    ExplorerDrop3.AllowFolders = true;
    ExplorerDrop3.SetDestinationControl(Item(IDC_FLATEDIT4));
    ExplorerDrop3.OnDropped = [this](TExplorerDrop&, const std::vector<std::wstring>& files, int count, int, int) {
        ExplorerDrop3Dropped(files, count);
    };

    AddSystemMenuItems();
    AnimateWindow(Handle(), FADE_IN_MS, AW_BLEND | AW_ACTIVATE);
    // Some systems leave a window animated during its creation unshown.
    if (!IsWindowVisible(Handle())) ShowWindow(Handle(), SW_SHOW);
    TheApplication().onException = [this](const AppError& error) { AppException(error); };

    SetText(IDC_FLATEDIT3, FindBootIni());
    SetText(IDC_FLATEDIT4, DefaultSavePath());
    if (BootMenuOfThisSystem() == BootMenuKind::BootManager) ShowBootManagerField();

    if (!arguments_.empty()) {
        const int fields[] = {IDC_FLATEDIT1, IDC_FLATEDIT2, IDC_FLATEDIT3, IDC_FLATEDIT4};
        for (size_t i = 0; i < arguments_.size() && i < 4; ++i) SetText(fields[i], arguments_[i]);
        FlatButton3Click();
    }
    // The image field first: it is what a user fills first.
    SetFocus(Item(IDC_FLATEDIT1));
    return FALSE;
}

void TMainForm::AddSystemMenuItems() {
    HMENU menu = GetSystemMenu(Handle(), FALSE);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, CMD_STAY_ON_TOP, LoadText(IDS_MENU_STAY_ON_TOP).c_str());
    AppendMenuW(menu, MF_STRING, CMD_TRANSLUCENT, LoadText(IDS_MENU_TRANSLUCENT).c_str());
    AppendMenuW(menu, MF_STRING, CMD_REMOVE, LoadText(IDS_MENU_REMOVE).c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, CMD_ABOUT, LoadText(IDS_MENU_ABOUT).c_str());
}

// The box belongs to the window the user works in (a modal window of ours
// stays the only one enabled while it shows).
void TMainForm::AppException(const AppError& error) {
    HWND owner = GetActiveWindow();
    if (owner == nullptr) owner = Handle();
    ShowMessageBox(error.message, TheApplication().title, owner, MB_OK | MB_ICONWARNING);
}

std::wstring TMainForm::FindBootIni() {
    for (wchar_t drive = L'C'; drive <= L'Z'; ++drive) {
        std::wstring path = FormatText(L"%s:\\BOOT.ini", {std::wstring(1, drive)});
        if (IsExistingFile(path)) return path;
    }
    return L"";
}

std::wstring TMainForm::DefaultSavePath() {
    std::wstring bootIni = FindBootIni();
    std::wstring folder = bootIni.substr(0, bootIni.find_last_of(L'\\') + 1);
    if (bootIni.empty() && BootMenuOfThisSystem() == BootMenuKind::BootManager) folder = SystemDriveRoot();
    return FormatText(L"%sBOOT", {folder});
}

void TMainForm::SetImageFile(const std::wstring& path) {
    if (!IsFloppyImageFile(path)) RaiseText(IDS_NOT_AN_IMAGE, {path});
    SetText(IDC_FLATEDIT1, path);
    SetFocus(Item(IDC_FLATEDIT1));
}

void TMainForm::SetBootIniFile(const std::wstring& path) {
    if (!IsExistingFile(path)) RaiseText(IDS_FILE_MISSING, {path});
    SetText(IDC_FLATEDIT3, path);
    SetFocus(Item(IDC_FLATEDIT3));
}

void TMainForm::SetSavePath(const std::wstring& folder) {
    if (!IsExistingFolder(folder)) RaiseText(IDS_FOLDER_MISSING, {folder});
    SetText(IDC_FLATEDIT4, folder);
    SetFocus(Item(IDC_FLATEDIT4));
}

void TMainForm::FlatButton2Click() { DestroyWindow(Handle()); }

void TMainForm::FlatButton3Click() {
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring help = ChangeExtension(std::wstring(self, length), HelpFileSuffix(ChosenLanguage()));
    if (!IsExistingFile(help)) RaiseText(IDS_FILE_MISSING, {help});
    ShellExecuteW(Handle(), L"open", help.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void TMainForm::FlatButton4Click() {
    TAboutForm about;
    about.ShowModal(Handle());
    // A click on the picture opens the box on its mouse-down; the mouse-up
    // then goes to the box, so the picture is put back here.
    if (image1Pressed_) Image1MouseUp();
}

void TMainForm::FlatCheckBox1Click() {
    bool ticked = IsDlgButtonChecked(Handle(), IDC_FLATCHECKBOX1) == BST_CHECKED;
    PostMessageW(Handle(), WM_STAYONTOP, ticked ? 1 : 0, 0);
}

void TMainForm::FlatSpeedButton1Click() {
    std::wstring path = PickFile(Handle(), LoadText(IDS_IMAGE_FILTER), 0);
    if (!path.empty()) SetImageFile(path);
}

// The boot file editor, modal, on the file the field names (blanks around
// the name do not count).
void TMainForm::FlatSpeedButton2Click() {
    if (BootMenuOfThisSystem() == BootMenuKind::BootManager) return ShowBootManagerMenu();
    TEditForm editor;
    editor.Load(Text(IDC_FLATEDIT3));
    editor.ShowModal(Handle());
}

void TMainForm::FlatSpeedButton3Click() {
    std::wstring folder = Text(IDC_FLATEDIT4);
    if (!IsExistingFolder(folder)) folder = DefaultSavePath();
    TShellBrowser browser;
    browser.Title = LoadText(IDS_BROWSE_SAVE_TITLE);
    browser.InitialDir = folder;
    if (browser.Execute(Handle())) SetSavePath(browser.Folder);
}

void TMainForm::FlatSpeedButton4Click() {
    std::wstring path = PickFile(Handle(), LoadText(IDS_INI_FILTER), OFN_FORCESHOWHIDDEN | OFN_ENABLESIZING);
    if (!path.empty()) SetBootIniFile(path);
}

void TMainForm::ExplorerDrop1Dropped(const std::vector<std::wstring>& files, int count) {
    if (count > 0) SetImageFile(files[0]);
}

void TMainForm::ExplorerDrop2Dropped(const std::vector<std::wstring>& files, int count) {
    if (count > 0 && BootMenuOfThisSystem() == BootMenuKind::BootIni) SetBootIniFile(files[0]);
}

void TMainForm::ExplorerDrop3Dropped(const std::vector<std::wstring>& files, int) {
    for (const std::wstring& name : files) {
        if (IsExistingFolder(name)) {
            SetSavePath(name);
            return;
        }
        if (IsExistingFile(name)) {
            SetSavePath(FolderOf(name));
            return;
        }
    }
}

bool TMainForm::WMSysCommand(WPARAM wParam) {
    switch (wParam & 0xFFF0) {
        case CMD_STAY_ON_TOP: {
            bool ticked = IsDlgButtonChecked(Handle(), IDC_FLATCHECKBOX1) == BST_CHECKED;
            CheckDlgButton(Handle(), IDC_FLATCHECKBOX1, ticked ? BST_UNCHECKED : BST_CHECKED);
            FlatCheckBox1Click();
            return true;
        }
        case CMD_TRANSLUCENT: {
            translucent_ = !translucent_;
            LONG_PTR style = GetWindowLongPtrW(Handle(), GWL_EXSTYLE);
            if (translucent_) {
                SetWindowLongPtrW(Handle(), GWL_EXSTYLE, style | WS_EX_LAYERED);
                SetLayeredWindowAttributes(Handle(), 0, TRANSLUCENT_ALPHA, LWA_ALPHA);
            } else {
                SetWindowLongPtrW(Handle(), GWL_EXSTYLE, style & ~static_cast<LONG_PTR>(WS_EX_LAYERED));
            }
            return true;
        }
        case CMD_ABOUT:
            FlatButton4Click();
            return true;
        case CMD_REMOVE:
            RemoveInstallClick();
            return true;
        default:
            return false;
    }
}

INT_PTR TMainForm::WMStayOnTop(WPARAM wParam, LPARAM) {
    SetWindowPos(Handle(), wParam != 0 ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return 0;
}

// The edits have the flat colour of the buttons.
INT_PTR TMainForm::WMCtlColorEdit(WPARAM wParam, LPARAM) {
    SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
}

INT_PTR TMainForm::WMSize(WPARAM wParam, LPARAM lParam) {
    SendMessageW(Item(IDC_STATUSBAR), WM_SIZE, wParam, lParam);
    if (wParam != SIZE_MINIMIZED) layout_.Apply(Handle());
    return 0;
}

// The window can grow, but not below its designed size as the dialog's
// font lays it out: the bottom row keeps its distance to the bottom edge
// and stands right under the groups, so any smaller height would put it
// over them, and any narrower width would squeeze the fields.
INT_PTR TMainForm::WMGetMinMaxInfo(WPARAM, LPARAM lParam) {
    auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
    if (designedSize_.cx > 0) {
        limits->ptMinTrackSize.x = designedSize_.cx;
        limits->ptMinTrackSize.y = designedSize_.cy;
    }
    return 0;
}

INT_PTR TMainForm::WMClose(WPARAM, LPARAM) {
    DestroyWindow(Handle());
    return 0;
}

INT_PTR TMainForm::WMDestroy(WPARAM, LPARAM) {
    // The controls' own procedures come back before the controls go.
    ExplorerDrop1.SetDestinationControl(nullptr);
    ExplorerDrop2.SetDestinationControl(nullptr);
    ExplorerDrop3.SetDestinationControl(nullptr);
    image1Subclass_.Release();
    TheApplication().onException = nullptr;
    PostQuitMessage(0);
    return 0;
}

// The emblem shows a hand and sinks while the mouse button is down on it.
void TMainForm::SubclassImage1() {
    image1Subclass_.Attach(Item(IDC_IMAGE1), [this](UINT message, WPARAM, LPARAM, LRESULT* result) {
        switch (message) {
            case WM_SETCURSOR:
                SetCursor(LoadCursorW(nullptr, IDC_HAND));
                *result = TRUE;
                return true;
            case WM_LBUTTONDOWN:
                Guarded([&] { Image1MouseDown(); });
                return false;
            case WM_LBUTTONUP:
                Guarded([&] { Image1MouseUp(); });
                return false;
            default:
                return false;
        }
    });
}

// The picture is pressed in by 2 pixels while the button is down, once.
void TMainForm::Image1MouseDown() {
    if (image1Pressed_) return;
    image1Pressed_ = true;
    RECT place;
    GetWindowRect(Item(IDC_IMAGE1), &place);
    MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&place), 2);
    SetWindowPos(Item(IDC_IMAGE1), nullptr, place.left + 2, place.top + 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void TMainForm::Image1MouseUp() {
    if (!image1Pressed_) return;
    image1Pressed_ = false;
    RECT place;
    GetWindowRect(Item(IDC_IMAGE1), &place);
    MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&place), 2);
    SetWindowPos(Item(IDC_IMAGE1), nullptr, place.left - 2, place.top - 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}
