/*
 * Runs a modal dialog whose setup handler loads the emblem, creates four fonts, fills the labels
 * and hooks two of them as clickable links. Messages enter through a routing table, and commands
 * go through two more, one for the buttons and one for the clickable icon and product name. The
 * links_ entries are the state shared by mouse handling and drawing: the mouse handlers change a
 * link's colour and invalidate its label, and the colour handler reads it at the next repaint.
 * Links, bug report and system information tool are opened through the shell. The link hooks hold
 * pointers into the form, so they are released while the dialog is being destroyed.
 */
#include "uAppAbout.h"

#include <shellapi.h>

#include "Application.h"
#include "Files.h"
#include "Texts.h"
#include "resource.h"

// The header writes the template's number as a literal, so the build stops here if the resource
// number moves away from it.
static_assert(IDD_ABOUT == 400);

namespace {

const COLORREF MAROON = RGB(128, 0, 0);
const COLORREF GREY = RGB(128, 128, 128);
const COLORREF BLUE = RGB(0, 0, 255);
constexpr int PRESS_OFFSET = 2;

// The hints of the about box's controls.
struct Hint {
    int control;
    unsigned text;
};
constexpr Hint HINTS[] = {
    {IDC_ABOUT_ICON, IDS_HINT_ABOUT_ICON},     {IDC_ABOUT_PRODUCT, IDS_HINT_ABOUT_PRODUCT}, {IDC_ABOUT_AUTHOR, IDS_HINT_ABOUT_AUTHOR},
    {IDC_ABOUT_VERSION, IDS_HINT_ABOUT_VERSION}, {IDC_ABOUT_HOME_PAGE, IDS_HINT_ABOUT_HOME_PAGE},   {IDC_ABOUT_MAIL, IDS_HINT_ABOUT_MAIL},
    {IDC_ABOUT_SYSTEM_INFO, IDS_HINT_ABOUT_SYSTEM_INFO}, {IDC_ABOUT_UPDATE, IDS_HINT_ABOUT_UPDATE},
};

// The controls under a hand cursor: those a click on does something.
constexpr int HAND_CONTROLS[] = {IDC_ABOUT_ICON, IDC_ABOUT_PRODUCT, IDC_ABOUT_HOME_PAGE, IDC_ABOUT_MAIL};

// The font's pixel sizes are those at 96 DPI, scaled to the screen's.
HFONT Font(int pixels, int weight) {
    LanguageFont font = WindowFont(ChosenLanguage());
    // A negative height asks for the height of the characters themselves; a positive one would
    // include the internal leading and give smaller letters. The caller owns the font and must
    // delete it.
    return CreateFontW(-ScaledForDpi(pixels), 0, 0, 0, weight, FALSE, FALSE, FALSE, font.charset, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, font.face);
}

// A text value of a registry key under the local machine. Failure value:
// false (no such key or value).
bool ReadMachineText(const wchar_t* key, const wchar_t* value, std::wstring* text, bool* keyOpened) {
    HKEY handle = nullptr;
    *keyOpened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) == ERROR_SUCCESS;
    // keyOpened lets the caller tell a missing key from a key without a usable value; both return
    // false, and text is left untouched.
    if (!*keyOpened) return false;
    wchar_t buffer[MAX_PATH] = {};
    // One character is held back: 260 characters are 520 bytes, and 518 are offered. The registry
    // may store text without its closing zero, and the zeroed last element then ends it. A longer
    // value makes the query fail.
    DWORD size = sizeof buffer - sizeof(wchar_t), type = 0;
    LONG status = RegQueryValueExW(handle, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    *text = buffer;
    return true;
}

}  // namespace

// WM_SETFONT does not hand a font over to the control, so the form deletes its own. The handles
// stay null if the dialog was never created.
TAboutForm::~TAboutForm() {
    for (HFONT font : {productFont_, largeFont_, smallFont_, noticeFont_})
        if (font != nullptr) DeleteObject(font);
}

bool TAboutForm::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
    static const MessageRoute<TAboutForm> routes[] = {
        {WM_INITDIALOG, &TAboutForm::FormCreate},        {WM_COMMAND, &TAboutForm::WMCommand},
        {WM_CTLCOLORSTATIC, &TAboutForm::WMCtlColorStatic}, {WM_SETCURSOR, &TAboutForm::WMSetCursor},
        {WM_MOUSEMOVE, &TAboutForm::PanelMouseMove},   {WM_DESTROY, &TAboutForm::WMDestroy},
    };
    return Route(this, routes, message, wParam, lParam, result);
}

INT_PTR TAboutForm::FormCreate(WPARAM, LPARAM) {
    // LoadIconW returns a shared icon, so nothing here destroys it.
    HICON emblem = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_EMBLEM));
    SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(emblem));
    SendMessageW(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(emblem));
    SetWindowTextW(Handle(), LoadText(IDS_ABOUT_TITLE).c_str());
    SendMessageW(Item(IDC_ABOUT_ICON), STM_SETICON, reinterpret_cast<WPARAM>(emblem), 0);

    // The fonts must exist before the table below, which copies their handles.
    productFont_ = Font(19, FW_BOLD);
    largeFont_ = Font(14, FW_NORMAL);
    smallFont_ = Font(12, FW_NORMAL);
    noticeFont_ = Font(13, FW_NORMAL);
    struct Label {
        int id;
        unsigned text;
        HFONT font;
    };
    const std::wstring mail = LoadText(IDS_ABOUT_MAIL);
    const Label labels[] = {
        {IDC_ABOUT_PRODUCT, IDS_ABOUT_PRODUCT, productFont_}, {IDC_ABOUT_AUTHOR, IDS_ABOUT_AUTHOR, largeFont_},
        {IDC_ABOUT_VERSION, IDS_ABOUT_VERSION, largeFont_},   {IDC_ABOUT_HOME_PAGE, IDS_ABOUT_HOME_PAGE, smallFont_},
        {IDC_ABOUT_MAIL, IDS_ABOUT_MAIL, smallFont_},       {IDC_ABOUT_NOTICE, IDS_ABOUT_NOTICE, noticeFont_},
    };
    for (const Label& label : labels) {
        SendMessageW(Item(label.id), WM_SETFONT, reinterpret_cast<WPARAM>(label.font), FALSE);
        SetText(label.id, LoadText(label.text));
    }
    for (const Hint& hint : HINTS) SetHint(hint.control, hint.text);

    links_[0] = Link{IDC_ABOUT_HOME_PAGE, LoadText(IDS_ABOUT_HOME_PAGE), GREY, false};
    links_[1] = Link{IDC_ABOUT_MAIL, L"MAILTO:" + mail, GREY, false};
    for (int i = 0; i < 2; ++i) {
        Link& link = links_[i];
        // The hook keeps a reference to its element of links_, which is a member array and so
        // stays in place as long as the form does. Both entries are filled before the first hook
        // is attached.
        linkSubclasses_[i].Attach(Item(link.id), [this, &link](UINT message, WPARAM, LPARAM, LRESULT*) {
            return LinkMessage(link, message);
        });
    }
    SetFocus(Item(IDC_ABOUT_SYSTEM_INFO));
    // FALSE keeps the focus set above; TRUE would let the dialog manager give it to its own
    // default control.
    return FALSE;
}

INT_PTR TAboutForm::WMCommand(WPARAM wParam, LPARAM) {
    static const CommandRoute<TAboutForm> routes[] = {
        {IDC_ABOUT_SYSTEM_INFO, &TAboutForm::SystemInfoClick},
        {IDC_ABOUT_UPDATE, &TAboutForm::UpdateClick},
        {IDCANCEL, &TAboutForm::Close},
        {IDOK, &TAboutForm::Close},
    };
    static const CommandRoute<TAboutForm> clicks[] = {
        {IDC_ABOUT_ICON, &TAboutForm::IconClick},
        {IDC_ABOUT_PRODUCT, &TAboutForm::ProductClick},
    };
    int id = LOWORD(wParam);
    if (id == IDC_ABOUT_ICON || id == IDC_ABOUT_PRODUCT) {
        // A static control reports other events too, such as a double click, through the same
        // command; only the plain click counts.
        if (HIWORD(wParam) == STN_CLICKED) RouteCommand(this, clicks, id);
        return 0;
    }
    RouteCommand(this, routes, id);
    return 0;
}

// Enter and Escape both end here, so the caller gets IDOK either way.
void TAboutForm::Close() { EndModal(IDOK); }

INT_PTR TAboutForm::WMCtlColorStatic(WPARAM wParam, LPARAM lParam) {
    HDC dc = reinterpret_cast<HDC>(wParam);
    int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
    COLORREF colour = GetSysColor(COLOR_WINDOWTEXT);
    if (id == IDC_ABOUT_PRODUCT) colour = MAROON;
    if (id == IDC_ABOUT_AUTHOR || id == IDC_ABOUT_VERSION) colour = GREY;
    for (const Link& link : links_)
        if (link.id == id) colour = link.colour;
    SetTextColor(dc, colour);
    // The background behind the letters must match the returned brush, or the text would stand in
    // boxes of another colour. The system owns that brush, so it is not deleted.
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
}

INT_PTR TAboutForm::WMSetCursor(WPARAM wParam, LPARAM) {
    for (int id : HAND_CONTROLS)
        if (reinterpret_cast<HWND>(wParam) == Item(id)) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
    return FALSE;
}

// The mouse on the panel, off both links: they are grey again.
INT_PTR TAboutForm::PanelMouseMove(WPARAM, LPARAM) {
    for (Link& link : links_) Paint(link, GREY);
    return 0;
}

INT_PTR TAboutForm::WMDestroy(WPARAM, LPARAM) {
    // A window gets WM_DESTROY before its children are destroyed, so the labels still exist and
    // can get their own procedures back.
    for (TSubclass& subclass : linkSubclasses_) subclass.Release();
    return 0;
}

void TAboutForm::IconClick() {
    HICON emblem = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_EMBLEM));
    ShellAboutW(Handle(), LoadText(IDS_ABOUT_SHELL_TITLE).c_str(), LoadText(IDS_ABOUT_SHELL_TEXT).c_str(), emblem);
}

// A bug report: a mail to the project whose subject carries the date and
// time in the user's short forms.
void TAboutForm::ProductClick() {
    wchar_t date[64] = {}, time[64] = {};
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, date, 64);
    GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, nullptr, nullptr, time, 64);
    std::wstring subject = FormatText(LoadText(IDS_ABOUT_BUG_SUBJECT), {std::wstring(date) + L" " + time});
    std::wstring link = L"MAILTO:" + LoadText(IDS_ABOUT_MAIL) + L"?SUBJECT=" + subject;
    ShellExecuteW(nullptr, L"open", link.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

std::wstring TAboutForm::SystemInfoTool() {
    std::wstring path, folder;
    bool opened = false;
    // The second key is tried only if the first cannot be opened; a first key without a usable
    // PATH ends the search with "". With the folder C:\Tools in the second, the path becomes
    // C:\Tools\MSINFO32.EXE.
    if (!ReadMachineText(L"SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", L"PATH", &path, &opened) && !opened &&
        ReadMachineText(L"SOFTWARE\\Microsoft\\Shared Tools Location", L"MSINFO", &folder, &opened))
        path = FormatText(L"%s\\MSINFO32.EXE", {folder});
    return IsExistingFile(path) ? path : L"";
}

// Without the tool nothing happens and nothing is said.
void TAboutForm::SystemInfoClick() {
    std::wstring tool = SystemInfoTool();
    if (!tool.empty()) ShellExecuteW(Handle(), L"open", tool.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void TAboutForm::UpdateClick() { MessageBeep(MB_OK); }

void TAboutForm::Paint(Link& link, COLORREF colour) {
    // Mouse moves arrive in streams; without this test each would repaint the label and make it
    // flicker.
    if (link.colour == colour) return;
    link.colour = colour;
    InvalidateRect(Item(link.id), nullptr, TRUE);
}

void TAboutForm::Move(Link& link, int by) {
    RECT place;
    GetWindowRect(Item(link.id), &place);
    // GetWindowRect answers in screen coordinates, but a child is placed in its parent's client
    // area. A label at 40, 90 there goes to 42, 92 when pressed, and -2 brings it back.
    MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&place), 2);
    SetWindowPos(Item(link.id), nullptr, place.left + by, place.top + by, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // The whole dialog is redrawn, which also clears the strip the label has just uncovered.
    InvalidateRect(Handle(), nullptr, TRUE);
}

void TAboutForm::LinkMouseMove(Link& link) {
    // A leave request serves once, so it is made anew on each entry, recognised by the label not
    // being blue yet. The test must therefore come before Paint.
    if (link.colour != BLUE) {
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, Item(link.id), 0};
        TrackMouseEvent(&track);
    }
    Paint(link, BLUE);
}

// Leaving gives the window text colour; the next mouse move over the panel turns it grey.
void TAboutForm::LinkMouseLeave(Link& link) { Paint(link, GetSysColor(COLOR_WINDOWTEXT)); }

// Pressed, the label sinks by 2 pixels; it holds the mouse so that the
// release comes to it wherever it happens.
void TAboutForm::LinkMouseDown(Link& link) {
    // A second button-down before the release must not shift the label again, since the release
    // takes back one shift only.
    if (link.pressed) return;
    link.pressed = true;
    SetCapture(Item(link.id));
    Move(link, PRESS_OFFSET);
}

void TAboutForm::LinkMouseUp(Link& link) {
    // A button pressed elsewhere and released over the label opens nothing.
    if (!link.pressed) return;
    link.pressed = false;
    if (GetCapture() == Item(link.id)) ReleaseCapture();
    Move(link, -PRESS_OFFSET);
    ShellExecuteW(nullptr, L"open", link.address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// The link labels' mouse: every message still reaches the label itself.
bool TAboutForm::LinkMessage(Link& link, UINT message) {
    switch (message) {
        case WM_MOUSEMOVE:
            Guarded([&] { LinkMouseMove(link); });
            break;
        case WM_MOUSELEAVE:
            Guarded([&] { LinkMouseLeave(link); });
            break;
        case WM_LBUTTONDOWN:
            Guarded([&] { LinkMouseDown(link); });
            break;
        case WM_LBUTTONUP:
            Guarded([&] { LinkMouseUp(link); });
            break;
        default:
            break;
    }
    return false;
}
