#include "uEdit.h"

#include <algorithm>

#include <commctrl.h>
#include <shellapi.h>

#include "Application.h"
#include "Errors.h"
#include "Files.h"
#include "MessageBoxes.h"
#include "Texts.h"
#include "WholeFile.h"
#include "resource.h"

static_assert(IDD_EDIT == 300);

namespace {

constexpr UINT_PTR TIMER1 = 1;
constexpr UINT TIMER1_INTERVAL_MS = 1000;
constexpr int STATUS_PANEL0_WIDTH = 190;

// The button bar, left to right: a command with its picture in the strip
// and its hint, or a separator (command 0).
struct ToolButton {
    int command;
    int image;
    unsigned hint;
};
constexpr ToolButton BUTTONS[] = {
    {CMD_EDIT_OPEN, 6, IDS_HINT_EDIT_OPEN}, {CMD_EDIT_RELOAD, 5, IDS_HINT_EDIT_RELOAD}, {0, 0, 0},
    {CMD_EDIT_SAVE, 0, IDS_HINT_EDIT_SAVE}, {CMD_EDIT_COPY, 1, IDS_HINT_EDIT_COPY}, {0, 0, 0},
    {CMD_EDIT_ABOUT, 3, IDS_HINT_EDIT_ABOUT}, {0, 0, 0},
    {CMD_EDIT_EXIT, 2, IDS_HINT_EDIT_EXIT}, {0, 0, 0},
    {CMD_EDIT_OPEN_WITH_PROGRAM, 4, IDS_HINT_EDIT_OPEN_WITH_PROGRAM},
};

// The editor whose shortcuts the modal loop translates: one at a time, on
// the user-interface thread.
HWND shortcutWindow = nullptr;
HACCEL shortcutTable = nullptr;
HHOOK shortcutHook = nullptr;

// The dialog's modal loop knows no shortcuts: its message filter hands the
// keys meant for the editor to the shortcut table first.
LRESULT CALLBACK ShortcutFilter(int code, WPARAM wParam, LPARAM lParam) {
    if (code == MSGF_DIALOGBOX && shortcutWindow != nullptr) {
        auto* message = reinterpret_cast<MSG*>(lParam);
        if ((message->hwnd == shortcutWindow || IsChild(shortcutWindow, message->hwnd)) &&
            TranslateAcceleratorW(shortcutWindow, shortcutTable, message))
            return 1;
    }
    return CallNextHookEx(shortcutHook, code, wParam, lParam);
}

std::wstring Trimmed(const std::wstring& text) {
    size_t first = 0, last = text.size();
    while (first < last && text[first] <= L' ') ++first;
    while (last > first && text[last - 1] <= L' ') --last;
    return text.substr(first, last - first);
}

}  // namespace

TEditForm::~TEditForm() {
    if (memoFont_ != nullptr) DeleteObject(memoFont_);
    if (images_ != nullptr) ImageList_Destroy(images_);
}

bool TEditForm::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
    static const MessageRoute<TEditForm> routes[] = {
        {WM_INITDIALOG, &TEditForm::FormCreate}, {WM_COMMAND, &TEditForm::WMCommand},
        {WM_NOTIFY, &TEditForm::WMNotify},       {WM_SIZE, &TEditForm::WMSize},
        {WM_CLOSE, &TEditForm::WMClose},         {WM_DESTROY, &TEditForm::WMDestroy},
        {WM_TIMER, &TEditForm::Timer1Timer},
    };
    return Route(this, routes, message, wParam, lParam, result);
}

INT_PTR TEditForm::FormCreate(WPARAM, LPARAM) {
    HICON emblem = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_EMBLEM));
    SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(emblem));
    SendMessageW(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(emblem));

    // The dialog manager loaded the template's menu in the system's choice
    // of language: the run's own takes its place (one line of menu bar in
    // either, so the window keeps its layout).
    if (const void* menu = LanguageResource(RT_MENU, MAKEINTRESOURCEW(IDM_EDIT), ChosenLanguage())) {
        HMENU designed = GetMenu(Handle());
        HMENU own = LoadMenuIndirectW(menu);
        if (own != nullptr && SetMenu(Handle(), own) && designed != nullptr) DestroyMenu(designed);
    }

    LanguageFont fixed = FixedFont(ChosenLanguage());
    memoFont_ = CreateFontW(-ScaledForDpi(12), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, fixed.charset, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, fixed.face);
    SendMessageW(Item(IDC_EDIT_TEXT), WM_SETFONT, reinterpret_cast<WPARAM>(memoFont_), FALSE);
    // No limit but memory's: a boot menu file is small, other text files
    // need not be.
    SendMessageW(Item(IDC_EDIT_TEXT), EM_SETLIMITTEXT, 0, 0);

    FitStatusParts();
    std::wstring start = L"\t" + LoadText(IDS_EDIT_STATUS_START);  // the tab centres it
    SendMessageW(Item(IDC_EDIT_STATUS), SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(start.c_str()));
    MakeToolbar();

    shortcuts_ = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDA_EDIT));
    shortcutWindow = Handle();
    shortcutTable = shortcuts_;
    shortcutHook = SetWindowsHookExW(WH_MSGFILTER, ShortcutFilter, nullptr, GetCurrentThreadId());
    SetTimer(Handle(), TIMER1, TIMER1_INTERVAL_MS, nullptr);

    ShowText();
    RECT client;
    GetClientRect(Handle(), &client);
    WMSize(SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    SetFocus(Item(IDC_EDIT_TEXT));
    return FALSE;
}

void TEditForm::MakeToolbar() {
    HWND bar = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr,
                               WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_TOP, 0, 0, 0, 0,
                               Handle(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_EDIT_TOOLBAR)),
                               GetModuleHandleW(nullptr), nullptr);
    SendMessageW(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    images_ = ImageList_LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_EDIT_BUTTONS), 16, 0,
                                   RGB(255, 0, 255), IMAGE_BITMAP, LR_CREATEDIBSECTION);
    SendMessageW(bar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images_));
    for (const ToolButton& entry : BUTTONS) {
        TBBUTTON button{};
        button.iBitmap = entry.command == 0 ? 0 : entry.image;
        button.idCommand = entry.command;
        button.fsState = TBSTATE_ENABLED;
        button.fsStyle = entry.command == 0 ? BTNS_SEP : BTNS_BUTTON;
        SendMessageW(bar, TB_ADDBUTTONSW, 1, reinterpret_cast<LPARAM>(&button));
    }
    SendMessageW(bar, TB_AUTOSIZE, 0, 0);
    ActionList1Update();
}

INT_PTR TEditForm::WMCommand(WPARAM wParam, LPARAM) {
    static const CommandRoute<TEditForm> routes[] = {
        {CMD_EDIT_SAVE, &TEditForm::SaveExecute}, {CMD_EDIT_COPY, &TEditForm::CopyExecute},
        {CMD_EDIT_EXIT, &TEditForm::ExitExecute}, {CMD_EDIT_ABOUT, &TEditForm::AboutExecute},
        {CMD_EDIT_OPEN_WITH_PROGRAM, &TEditForm::OpenWithProgramExecute}, {CMD_EDIT_RELOAD, &TEditForm::ReloadExecute},
        {CMD_EDIT_OPEN, &TEditForm::OpenExecute}, {IDCANCEL, &TEditForm::ExitExecute},
    };
    int id = LOWORD(wParam);
    if (id == IDC_EDIT_TEXT) {
        if (HIWORD(wParam) == EN_CHANGE) TextChange();
        return 0;
    }
    RouteCommand(this, routes, id);
    return 0;
}

// The button bar's hints.
INT_PTR TEditForm::WMNotify(WPARAM, LPARAM lParam) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header->code != TTN_GETDISPINFOW) return 0;
    auto* tip = reinterpret_cast<NMTTDISPINFOW*>(lParam);
    for (const ToolButton& entry : BUTTONS)
        if (entry.command != 0 && static_cast<UINT_PTR>(entry.command) == header->idFrom) {
            tip_ = LoadText(entry.hint);
            tip->lpszText = tip_.data();
        }
    return 0;
}

// The clock's panel as wide as its text at any DPI (and at least its
// designed width), the note's panel the rest.
void TEditForm::FitStatusParts() {
    HWND status = Item(IDC_EDIT_STATUS);
    std::wstring widest = FormatText(LoadText(IDS_EDIT_CLOCK), {L"0000-00-00 00:00:00"});
    int clock = std::max(ScaledForDpi(STATUS_PANEL0_WIDTH), TextWidth(status, widest) + ScaledForDpi(16));
    int parts[] = {clock, -1};
    SendMessageW(status, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
}

INT_PTR TEditForm::WMSize(WPARAM wParam, LPARAM lParam) {
    HWND bar = Item(IDC_EDIT_TOOLBAR), status = Item(IDC_EDIT_STATUS);
    SendMessageW(bar, TB_AUTOSIZE, 0, 0);
    SendMessageW(status, WM_SIZE, wParam, lParam);
    RECT barPlace{}, statusPlace{};
    GetWindowRect(bar, &barPlace);
    GetWindowRect(status, &statusPlace);
    int top = barPlace.bottom - barPlace.top;
    int height = LOWORD(lParam) == 0 && HIWORD(lParam) == 0 ? 0
                                                            : HIWORD(lParam) - top - (statusPlace.bottom - statusPlace.top);
    if (height < 0) height = 0;
    SetWindowPos(Item(IDC_EDIT_TEXT), nullptr, 0, top, LOWORD(lParam), height, SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
}

INT_PTR TEditForm::WMClose(WPARAM, LPARAM) {
    if (FormCloseQuery()) EndModal(IDOK);
    return 0;
}

INT_PTR TEditForm::WMDestroy(WPARAM, LPARAM) {
    KillTimer(Handle(), TIMER1);
    if (shortcutHook != nullptr) UnhookWindowsHookEx(shortcutHook);
    shortcutHook = nullptr;
    shortcutWindow = nullptr;
    shortcutTable = nullptr;
    return 0;
}

INT_PTR TEditForm::Timer1Timer(WPARAM wParam, LPARAM) {
    if (wParam != TIMER1) return 0;
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t clock[32];
    swprintf(clock, 32, L"%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
             now.wSecond);
    std::wstring text = L"\t" + FormatText(LoadText(IDS_EDIT_CLOCK), {clock});
    SendMessageW(Item(IDC_EDIT_STATUS), SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
    return 0;
}

void TEditForm::Load(const std::wstring& path) {
    std::wstring name = Trimmed(path);
    if (!IsExistingFile(name)) RaiseText(IDS_FILE_MISSING, {name});
    std::string bytes;
    if (!ReadWholeFile(name, &bytes))
        RaiseText(IDS_EDIT_READ_FAILED, {name, SystemErrorText(GetLastError())});
    // The file's bytes are text in the system's ANSI code page, as the
    // boot loader reads them; its lines are kept as they are for the save.
    loaded_ = SplitForEditing(bytes, CP_ACP);
    text_ = loaded_.Text();
    fileName_ = name;
    if (Handle() != nullptr) ShowText();
    modified_ = false;
    ActionList1Update();
}

void TEditForm::ShowText() {
    SetText(IDC_EDIT_TEXT, text_);
    text_.clear();
    text_.shrink_to_fit();
    modified_ = false;
    ActionList1Update();
    ShowUnshownNote();
}

// The second status panel names the lines whose bytes the code page cannot
// show: they are kept as they are, and cannot be changed here.
void TEditForm::ShowUnshownNote() {
    std::vector<size_t> lines = loaded_.InexactLines();
    std::wstring note;
    if (!lines.empty()) {
        std::wstring numbers;
        for (size_t i = 0; i < lines.size() && i < 5; ++i) numbers += (i > 0 ? L"," : L"") + std::to_wstring(lines[i]);
        if (lines.size() > 5) numbers += L",...";
        note = FormatText(LoadText(IDS_EDIT_UNSHOWN_NOTE), {numbers});
    }
    SendMessageW(Item(IDC_EDIT_STATUS), SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(note.c_str()));
    // Whole in a tooltip where a narrow window cuts the panel's text.
    SendMessageW(Item(IDC_EDIT_STATUS), SB_SETTIPTEXTW, 1, reinterpret_cast<LPARAM>(note.c_str()));
}

void TEditForm::TextChange() {
    modified_ = true;
    ActionList1Update();
}

void TEditForm::ActionList1Update() {
    if (Handle() == nullptr) return;
    SendMessageW(Item(IDC_EDIT_TOOLBAR), TB_ENABLEBUTTON, CMD_EDIT_SAVE, MAKELPARAM(modified_ ? TRUE : FALSE, 0));
    EnableMenuItem(GetMenu(Handle()), CMD_EDIT_SAVE, MF_BYCOMMAND | (modified_ ? MF_ENABLED : MF_GRAYED));
}

// Save: the lines not changed with their own bytes, the changed ones in the
// ANSI code page, the file replaced in one step with its attributes kept. A
// file that is gone is not made again.
void TEditForm::SaveExecute() {
    if (!modified_ || !IsExistingFile(fileName_)) return;
    EditorSave save = BytesForSaving(loaded_, Text(IDC_EDIT_TEXT), CP_ACP);
    switch (save.refusal) {
        case SaveRefusal::None:
            break;
        case SaveRefusal::ChangesUnshownBytes:
            RaiseText(IDS_EDIT_UNSHOWN_CHANGED, {fileName_, std::to_wstring(save.line)});
        case SaveRefusal::NotInCodePage:
            RaiseText(IDS_EDIT_NOT_ANSI, {fileName_, save.characters});
    }
    FileWrite written = ReplaceWholeFile(fileName_, save.bytes);
    if (!written.ok) RaiseText(IDS_EDIT_SAVE_FAILED, {fileName_, written.reason});
    loaded_ = SplitForEditing(save.bytes, CP_ACP);
    modified_ = false;
    ActionList1Update();
    ShowUnshownNote();
}

void TEditForm::CopyExecute() {
    std::wstring text = Text(IDC_EDIT_TEXT);
    if (!OpenClipboard(Handle())) return;
    EmptyClipboard();
    size_t size = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (memory != nullptr) {
        memcpy(GlobalLock(memory), text.c_str(), size);
        GlobalUnlock(memory);
        if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
    }
    CloseClipboard();
}

void TEditForm::ExitExecute() { WMClose(0, 0); }

void TEditForm::AboutExecute() {
    wchar_t title[256] = {};
    GetWindowTextW(Handle(), title, 256);
    std::wstring caption = title;
    HICON emblem = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_EMBLEM));
    // The shell puts its own "About" before the name it is given.
    ShellAboutW(Handle(), caption.c_str(), caption.c_str(), emblem);
}

// The file as it is on the disk, in the program its type belongs to; the
// text here is not saved first.
void TEditForm::OpenWithProgramExecute() {
    ShellExecuteW(Handle(), L"open", fileName_.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void TEditForm::ReloadExecute() { Load(fileName_); }

void TEditForm::OpenExecute() {
    std::wstring path = PickFile(Handle(), L"", OFN_FORCESHOWHIDDEN | OFN_ENABLESIZING);
    if (!path.empty()) Load(path);
}

bool TEditForm::FormCloseQuery() {
    if (!modified_) return true;
    int answer = ShowTextBox(Handle(), IDS_EDIT_SAVE_QUESTION, MB_YESNOCANCEL | MB_ICONINFORMATION);
    if (answer == IDNO) return true;
    if (answer != IDYES) return false;
    SaveExecute();
    // A file that is gone was not saved: the text stays, and the user is
    // told why the window does not close.
    if (modified_) RaiseText(IDS_FILE_MISSING, {fileName_});
    return true;
}
