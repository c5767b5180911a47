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
    {IDC_IMAGE_FILE, AnchorLayout::StretchX},        {IDC_MENU_TEXT, AnchorLayout::StretchX},
    {IDC_BOOT_FILE, AnchorLayout::StretchX},        {IDC_SAVE_FOLDER, AnchorLayout::StretchX},
    {IDC_PICK_IMAGE, AnchorLayout::MoveX},    {IDC_PICK_BOOT_FILE, AnchorLayout::MoveX},
    {IDC_OPEN_EDITOR, AnchorLayout::MoveX},    {IDC_PICK_SAVE_FOLDER, AnchorLayout::MoveX},
    {IDC_APPLY_BUTTON, AnchorLayout::MoveX | AnchorLayout::MoveY},
    {IDC_EXIT_BUTTON, AnchorLayout::MoveX | AnchorLayout::MoveY},
    {IDC_HELP_BUTTON, AnchorLayout::MoveX | AnchorLayout::MoveY},
    {IDC_ABOUT_BUTTON, AnchorLayout::MoveX | AnchorLayout::MoveY},
};

// The hints of the main window's controls.
struct Hint {
    int control;
    unsigned text;
};
constexpr Hint HINTS[] = {
    {IDC_STAY_ON_TOP, IDS_HINT_STAY_ON_TOP},       {IDC_IMAGE_FILE, IDS_HINT_IMAGE_FILE},
    {IDC_PICK_IMAGE, IDS_HINT_PICK_IMAGE}, {IDC_MENU_TEXT, IDS_HINT_MENU_TEXT},
    {IDC_BOOT_FILE, IDS_HINT_BOOT_FILE},               {IDC_PICK_BOOT_FILE, IDS_HINT_PICK_BOOT_FILE},
    {IDC_OPEN_EDITOR, IDS_HINT_OPEN_EDITOR}, {IDC_SAVE_FOLDER, IDS_HINT_SAVE_FOLDER},
    {IDC_PICK_SAVE_FOLDER, IDS_HINT_PICK_SAVE_FOLDER}, {IDC_APPLY_BUTTON, IDS_HINT_APPLY_BUTTON},
    {IDC_EXIT_BUTTON, IDS_HINT_EXIT_BUTTON},           {IDC_HELP_BUTTON, IDS_HINT_HELP_BUTTON},
    {IDC_ABOUT_BUTTON, IDS_HINT_ABOUT_BUTTON},
};

}  // namespace

bool TMainForm::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
    static const MessageRoute<TMainForm> routes[] = {
        {WM_INITDIALOG, &TMainForm::FormCreate},   {WM_COMMAND, &TMainForm::WMCommand},
        {WM_STAYONTOP, &TMainForm::WMStayOnTop},
        {WM_CTLCOLOREDIT, &TMainForm::WMCtlColorEdit}, {WM_SIZE, &TMainForm::WMSize},
        {WM_CLOSE, &TMainForm::WMClose},           {WM_DESTROY, &TMainForm::WMDestroy},
        {WM_GETMINMAXINFO, &TMainForm::WMGetMinMaxInfo},
        {WM_DROPFILES, &TMainForm::WMDropFiles},   {WM_INSTALL_STEP, &TMainForm::WMInstallStep},
    };
    if (message == WM_SETCURSOR && running_) {
        *result = WMSetCursor(wParam, lParam);
        return true;
    }
    // Commands of the system menu that are not ours go to the default handling.
    if (message == WM_SYSCOMMAND) return WMSysCommand(wParam);
    return Route(this, routes, message, wParam, lParam, result);
}

INT_PTR TMainForm::WMCommand(WPARAM wParam, LPARAM) {
    static const CommandRoute<TMainForm> routes[] = {
        {IDC_APPLY_BUTTON, &TMainForm::ApplyClick},
        {IDC_EXIT_BUTTON, &TMainForm::ExitClick},
        {IDC_HELP_BUTTON, &TMainForm::HelpClick},
        {IDC_ABOUT_BUTTON, &TMainForm::AboutClick},
        {IDC_STAY_ON_TOP, &TMainForm::StayOnTopClick},
        {IDC_PICK_IMAGE, &TMainForm::PickImageClick},
        {IDC_OPEN_EDITOR, &TMainForm::OpenEditorClick},
        {IDC_PICK_SAVE_FOLDER, &TMainForm::PickSaveFolderClick},
        {IDC_PICK_BOOT_FILE, &TMainForm::PickBootFileClick},
    };
    int id = LOWORD(wParam);
    // Enter installs nothing and Escape closes nothing: only the buttons act.
    if (id == IDOK || id == IDCANCEL) return 0;
    if (id == IDC_EMBLEM) {
        if (HIWORD(wParam) == STN_CLICKED) AboutClick();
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
    // One panel across the window: it names the step an install runs.
    int parts[] = {-1};
    SendMessageW(Item(IDC_STATUSBAR), SB_SETPARTS, 1, reinterpret_cast<LPARAM>(parts));
    SetText(IDC_MENU_TEXT, DefaultMenuText());
    SubclassEmblem();
    for (const Placement& placement : PLACEMENTS) layout_.Remember(Handle(), placement.control, placement.anchors);
    RECT frame;
    GetWindowRect(Handle(), &frame);
    designedSize_ = SIZE{frame.right - frame.left, frame.bottom - frame.top};

    ImageDrop.SetDestinationControl(Item(IDC_IMAGE_FILE));
    ImageDrop.OnDropped = [this](TExplorerDrop&, const std::vector<std::wstring>& files, int count, int, int) {
        ImageDropped(files, count);
    };
    BootFileDrop.SetDestinationControl(Item(IDC_BOOT_FILE));
    BootFileDrop.OnDropped = [this](TExplorerDrop&, const std::vector<std::wstring>& files, int count, int, int) {
        BootFileDropped(files, count);
    };
    SaveFolderDrop.AllowFolders = true;
    SaveFolderDrop.SetDestinationControl(Item(IDC_SAVE_FOLDER));
    SaveFolderDrop.OnDropped = [this](TExplorerDrop&, const std::vector<std::wstring>& files, int count, int, int) {
        SaveFolderDropped(files, count);
    };

    AddSystemMenuItems();
    AnimateWindow(Handle(), FADE_IN_MS, AW_BLEND | AW_ACTIVATE);
    // Some systems leave a window animated during its creation unshown.
    if (!IsWindowVisible(Handle())) ShowWindow(Handle(), SW_SHOW);
    TheApplication().onException = [this](const AppError& error) { AppException(error); };

    SetText(IDC_BOOT_FILE, FindBootIni());
    SetText(IDC_SAVE_FOLDER, DefaultSavePath());
    if (BootMenuOfThisSystem() == BootMenuKind::BootManager) ShowBootManagerField();

    if (!arguments_.empty()) {
        const int fields[] = {IDC_IMAGE_FILE, IDC_MENU_TEXT, IDC_BOOT_FILE, IDC_SAVE_FOLDER};
        for (size_t i = 0; i < arguments_.size() && i < 4; ++i) SetText(fields[i], arguments_[i]);
        HelpClick();
    }
    // The image field first: it is what a user fills first.
    SetFocus(Item(IDC_IMAGE_FILE));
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
    if (running_) return;  // the fields keep what the running install was given
    CheckImageFile(path);
    SetText(IDC_IMAGE_FILE, path);
    SetFocus(Item(IDC_IMAGE_FILE));
}

void TMainForm::SetBootIniFile(const std::wstring& path) {
    if (running_) return;  // the fields keep what the running install was given
    if (!IsExistingFile(path)) RaiseText(IDS_FILE_MISSING, {path});
    SetText(IDC_BOOT_FILE, path);
    SetFocus(Item(IDC_BOOT_FILE));
}

void TMainForm::SetSavePath(const std::wstring& folder) {
    if (running_) return;  // the fields keep what the running install was given
    if (!IsExistingFolder(folder)) RaiseText(IDS_FOLDER_MISSING, {folder});
    SetText(IDC_SAVE_FOLDER, folder);
    SetFocus(Item(IDC_SAVE_FOLDER));
}

void TMainForm::ExitClick() {
    if (running_) return AskClose();
    DestroyWindow(Handle());
}

void TMainForm::AskClose() {
    closeAsked_ = true;
    SendMessageW(Item(IDC_STATUSBAR), SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(LoadText(IDS_STATUS_CLOSE_WAITS).c_str()));
}

void TMainForm::HelpClick() {
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::vector<std::wstring> helps = HelpFilesFor(std::wstring(self, length), ChosenLanguage());
    for (const std::wstring& help : helps) {
        if (!IsExistingFile(help)) continue;
        ShellExecuteW(Handle(), L"open", help.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        return;
    }
    RaiseText(IDS_FILE_MISSING, {helps.front()});
}

void TMainForm::AboutClick() {
    TAboutForm about;
    about.ShowModal(Handle());
    // A click on the picture opens the box on its mouse-down; the mouse-up
    // then goes to the box, so the picture is put back here.
    if (emblemPressed_) EmblemMouseUp();
}

void TMainForm::StayOnTopClick() {
    bool ticked = IsDlgButtonChecked(Handle(), IDC_STAY_ON_TOP) == BST_CHECKED;
    PostMessageW(Handle(), WM_STAYONTOP, ticked ? 1 : 0, 0);
}

void TMainForm::PickImageClick() {
    std::wstring path = PickFile(Handle(), LoadText(IDS_IMAGE_FILTER), 0);
    if (!path.empty()) SetImageFile(path);
}

// The boot file editor, modal, on the file the field names (blanks around
// the name do not count).
void TMainForm::OpenEditorClick() {
    if (BootMenuOfThisSystem() == BootMenuKind::BootManager) return ShowBootManagerMenu();
    TEditForm editor;
    editor.Load(Text(IDC_BOOT_FILE));
    editor.ShowModal(Handle());
}

void TMainForm::PickSaveFolderClick() {
    std::wstring folder = Text(IDC_SAVE_FOLDER);
    if (!IsExistingFolder(folder)) folder = DefaultSavePath();
    TShellBrowser browser;
    browser.Title = LoadText(IDS_BROWSE_SAVE_TITLE);
    browser.InitialDir = folder;
    if (browser.Execute(Handle())) SetSavePath(browser.Folder);
}

void TMainForm::PickBootFileClick() {
    std::wstring path = PickFile(Handle(), LoadText(IDS_INI_FILTER), OFN_FORCESHOWHIDDEN | OFN_ENABLESIZING);
    if (!path.empty()) SetBootIniFile(path);
}

void TMainForm::ImageDropped(const std::vector<std::wstring>& files, int count) {
    if (count > 0) SetImageFile(files[0]);
}

void TMainForm::BootFileDropped(const std::vector<std::wstring>& files, int count) {
    if (count > 0 && BootMenuOfThisSystem() == BootMenuKind::BootIni) SetBootIniFile(files[0]);
}

void TMainForm::SaveFolderDropped(const std::vector<std::wstring>& files, int) {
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
            bool ticked = IsDlgButtonChecked(Handle(), IDC_STAY_ON_TOP) == BST_CHECKED;
            CheckDlgButton(Handle(), IDC_STAY_ON_TOP, ticked ? BST_UNCHECKED : BST_CHECKED);
            StayOnTopClick();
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
            AboutClick();
            return true;
        case CMD_REMOVE:
            // The removal reads the menu the running install is changing.
            if (running_) MessageBeep(MB_ICONWARNING);
            else RemoveInstallClick();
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
    if (running_) {
        AskClose();
        return 0;
    }
    DestroyWindow(Handle());
    return 0;
}

INT_PTR TMainForm::WMDestroy(WPARAM, LPARAM) {
    // The controls' own procedures come back before the controls go.
    ImageDrop.SetDestinationControl(nullptr);
    BootFileDrop.SetDestinationControl(nullptr);
    SaveFolderDrop.SetDestinationControl(nullptr);
    emblemSubclass_.Release();
    TheApplication().onException = nullptr;
    PostQuitMessage(0);
    return 0;
}

// The emblem shows a hand and sinks while the mouse button is down on it.
void TMainForm::SubclassEmblem() {
    emblemSubclass_.Attach(Item(IDC_EMBLEM), [this](UINT message, WPARAM, LPARAM, LRESULT* result) {
        switch (message) {
            case WM_SETCURSOR:
                SetCursor(LoadCursorW(nullptr, IDC_HAND));
                *result = TRUE;
                return true;
            case WM_LBUTTONDOWN:
                Guarded([&] { EmblemMouseDown(); });
                return false;
            case WM_LBUTTONUP:
                Guarded([&] { EmblemMouseUp(); });
                return false;
            default:
                return false;
        }
    });
}

// The picture is pressed in by 2 pixels while the button is down, once.
void TMainForm::EmblemMouseDown() {
    if (emblemPressed_) return;
    emblemPressed_ = true;
    RECT place;
    GetWindowRect(Item(IDC_EMBLEM), &place);
    MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&place), 2);
    SetWindowPos(Item(IDC_EMBLEM), nullptr, place.left + 2, place.top + 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void TMainForm::EmblemMouseUp() {
    if (!emblemPressed_) return;
    emblemPressed_ = false;
    RECT place;
    GetWindowRect(Item(IDC_EMBLEM), &place);
    MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&place), 2);
    SetWindowPos(Item(IDC_EMBLEM), nullptr, place.left - 2, place.top - 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}
