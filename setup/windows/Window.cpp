/*
 * Ties dialog windows to C++ objects and holds helpers for measuring text, picking files and
 * placing controls. Creating a dialog passes the object along as the creation parameter;
 * WM_INITDIALOG stores it in the window, and later messages find it there and go to the derived
 * window's OnMessage. Handle, Item and what builds on them therefore work only from WM_INITDIALOG
 * until WM_NCDESTROY. The layout helper records positions at one window size and works out those
 * for other sizes from them.
 */
#include "Window.h"

#include <commctrl.h>
#include <commdlg.h>

#include <exception>
#include <vector>

#include "Application.h"
#include "Errors.h"
#include "Language.h"
#include "Texts.h"

TDialog::~TDialog() {
    if (handle_ != nullptr && !modal_) DestroyWindow(handle_);
}

// The window's template in the language of this run.
static LPCDLGTEMPLATEW TemplateOf(int templateId) {
    return static_cast<LPCDLGTEMPLATEW>(LanguageResource(RT_DIALOG, MAKEINTRESOURCEW(templateId), ChosenLanguage()));
}

// modal_ is set before the dialog exists, since a handler may call EndModal as early as
// WM_INITDIALOG. A missing template gives -1, as a failed system call does.
INT_PTR TDialog::ShowModal(HWND owner) {
    modal_ = true;
    LPCDLGTEMPLATEW form = TemplateOf(templateId_);
    if (form == nullptr) return -1;
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), form, owner, DialogProc, reinterpret_cast<LPARAM>(this));
}

HWND TDialog::CreateModeless(HWND owner) {
    modal_ = false;
    LPCDLGTEMPLATEW form = TemplateOf(templateId_);
    if (form == nullptr) return nullptr;
    return CreateDialogIndirectParamW(GetModuleHandleW(nullptr), form, owner, DialogProc,
                                      reinterpret_cast<LPARAM>(this));
}

void TDialog::EndModal(INT_PTR result) {
    if (modal_) EndDialog(handle_, result);
}

std::wstring TDialog::Text(int id) const {
    HWND control = Item(id);
    int length = GetWindowTextLengthW(control);
    // One more character for the terminator, which the resize drops: for "abc" the buffer holds 4
    // and the result 3.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    length = GetWindowTextW(control, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

void TDialog::SetText(int id, const std::wstring& text) { SetWindowTextW(Item(id), text.c_str()); }

// The first call creates the tooltip window, owned by the dialog; later calls add their control to
// it. TTF_SUBCLASS lets the tooltip watch the control's mouse messages itself.
void TDialog::SetHint(int id, unsigned textId) {
    if (tooltip_ == nullptr) {
        tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, handle_, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    }
    std::wstring text = LoadText(textId);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = handle_;
    tool.uId = reinterpret_cast<UINT_PTR>(Item(id));
    tool.lpszText = text.data();
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

INT_PTR CALLBACK TDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        reinterpret_cast<TDialog*>(lParam)->handle_ = window;
    }
    auto* dialog = reinterpret_cast<TDialog*>(GetWindowLongPtrW(window, DWLP_USER));
    // Messages sent before WM_INITDIALOG, such as WM_SETFONT, find no object yet and get the
    // default handling.
    if (dialog == nullptr) return FALSE;
    INT_PTR result = FALSE;
    bool handled = false;
    // Errors never cross the system's frames: they end here, at the message
    // loop, and go to the application's handler.
    try {
        handled = dialog->OnMessage(message, wParam, lParam, &result);
    } catch (const AppError& error) {
        TheApplication().HandleException(error);
        handled = true;
        result = message == WM_INITDIALOG ? TRUE : 0;
    } catch (const std::exception& error) {
        std::string what = error.what();
        TheApplication().HandleException(AppError{std::wstring(what.begin(), what.end())});
        handled = true;
    }
    // Cleared only after the handler ran, which may still use the handle.
    if (message == WM_NCDESTROY) dialog->handle_ = nullptr;
    if (!handled) return FALSE;
    // Messages whose answer is the return value itself.
    switch (message) {
        case WM_INITDIALOG:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORBTN:
            return result;
        default:
            // Other messages return TRUE for handled and carry their answer in DWLP_MSGRESULT, set
            // after the handler because messages nested in it could overwrite the value.
            SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
            return TRUE;
    }
}

int ScaledForDpi(int pixels) {
    HDC screen = GetDC(nullptr);
    int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    // MulDiv rounds to the nearest: 7 pixels at 144 DPI are 10.5 and give 11.
    return MulDiv(pixels, dpi > 0 ? dpi : 96, 96);
}

int TextWidth(HWND control, const std::wstring& text) {
    HDC dc = GetDC(control);
    HGDIOBJ before = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, before);
    ReleaseDC(control, dc);
    return extent.cx;
}

std::wstring PickFile(HWND owner, const std::wstring& filter, DWORD flags) {
    // The system wants a null after each part and one more at the end: "Text|*.txt" becomes Text,
    // null, *.txt, null, null.
    std::wstring pairs = filter;
    for (wchar_t& c : pairs)
        if (c == L'|') c = L'\0';
    pairs.push_back(L'\0');
    pairs.push_back(L'\0');
    std::vector<wchar_t> path(32768, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter.empty() ? nullptr : pairs.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = static_cast<DWORD>(path.size());
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | flags;
    if (!GetOpenFileNameW(&dialog)) return L"";
    return path.data();
}

// Each call overwrites the designed size, so every control must be remembered at the same window
// size, before Apply moves anything.
void AnchorLayout::Remember(HWND window, int id, unsigned anchors) {
    RECT client;
    GetClientRect(window, &client);
    designed_ = SIZE{client.right, client.bottom};
    RECT place;
    GetWindowRect(GetDlgItem(window, id), &place);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
    entries_.push_back({id, anchors, place});
}

void AnchorLayout::Apply(HWND window) const {
    RECT client;
    GetClientRect(window, &client);
    // Measured from the designed size, not the last one, so repeated resizing adds up no error.
    // Designed 400 wide and now 460 gives dx 60: a control from 10 to 200 becomes 10 to 260 with
    // StretchX, 70 to 260 with MoveX.
    int dx = client.right - designed_.cx, dy = client.bottom - designed_.cy;
    for (const Entry& entry : entries_) {
        RECT place = entry.place;
        if (entry.anchors & StretchX) place.right += dx;
        if (entry.anchors & MoveX) OffsetRect(&place, dx, 0);
        if (entry.anchors & MoveY) OffsetRect(&place, 0, dy);
        SetWindowPos(GetDlgItem(window, entry.id), nullptr, place.left, place.top, place.right - place.left,
                     place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    InvalidateRect(window, nullptr, TRUE);
}
