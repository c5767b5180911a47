/*
 * Shows the configurator's output, relabelled, in a modal window with a copy button. The caller
 * sets Output, Kind and Record before the window opens, since FormCreate reads them once.
 * FormCreate also calls WMSize for the first layout, and later size changes take the same path.
 */
#include "uResult.h"

#include <commctrl.h>

#include "ResultText.h"
#include "Texts.h"
#include "resource.h"

static_assert(IDD_RESULT == 200);

bool TResultForm::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
    static const MessageRoute<TResultForm> routes[] = {
        {WM_INITDIALOG, &TResultForm::FormCreate},
        {WM_COMMAND, &TResultForm::WMCommand},
        {WM_SIZE, &TResultForm::WMSize},
        {WM_CTLCOLOREDIT, &TResultForm::WMCtlColor},
    };
    return Route(this, routes, message, wParam, lParam, result);
}

INT_PTR TResultForm::FormCreate(WPARAM, LPARAM) {
    SetHint(IDOK, IDS_HINT_RESULT_OK);
    SetHint(IDC_RESULT_COPY, IDS_HINT_RESULT_COPY);
    // Without a record there is nothing to copy.
    EnableWindow(Item(IDC_RESULT_COPY), !Record.empty());
    // SB_SETPARTS takes the right edge of each part, not its width.
    int parts[] = {ScaledForDpi(50)};
    SendMessageW(Item(IDC_RESULT_STATUS), SB_SETPARTS, 1, reinterpret_cast<LPARAM>(parts));
    FormatResult(Output);
    RECT client;
    GetClientRect(Handle(), &client);
    // The client rectangle starts at 0,0, so right and bottom are the width and height that
    // WM_SIZE would carry.
    WMSize(SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    SetFocus(Item(IDOK));
    return FALSE;
}

INT_PTR TResultForm::WMCommand(WPARAM wParam, LPARAM) {
    static const CommandRoute<TResultForm> routes[] = {
        {IDOK, &TResultForm::ApplyClick},
        {IDCANCEL, &TResultForm::ApplyClick},
        {IDC_RESULT_COPY, &TResultForm::CopyClick},
    };
    RouteCommand(this, routes, LOWORD(wParam));
    return 0;
}

// The memo and the line under it span the client area exactly: their
// widths in dialog units can round past its edge.
INT_PTR TResultForm::WMSize(WPARAM wParam, LPARAM lParam) {
    // A status bar places itself when it gets WM_SIZE.
    SendMessageW(Item(IDC_RESULT_STATUS), WM_SIZE, wParam, lParam);
    for (int id : {IDC_RESULT_OUTPUT, IDC_RESULT_LINE}) {
        RECT place;
        GetWindowRect(Item(id), &place);
        // Turns screen into client coordinates, the RECT passed as two points. In a client area
        // 400 wide, a control from top 10 to bottom 210 goes to 0,10 with size 400 by 200.
        MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&place), 2);
        SetWindowPos(Item(id), nullptr, 0, place.top, LOWORD(lParam), place.bottom - place.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return 0;
}

// The memo has the flat colour of the buttons.
INT_PTR TResultForm::WMCtlColor(WPARAM wParam, LPARAM) {
    SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
    // The brush fills the area around the text, SetBkColor the ground behind the letters. A system
    // colour brush must not be deleted.
    return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
}

void TResultForm::ApplyClick() { EndModal(IDOK); }

void TResultForm::FormatResult(const std::wstring& output) {
    ResultLabels labels{{LoadText(IDS_RESULT_LABEL_D), LoadText(IDS_RESULT_LABEL_1), LoadText(IDS_RESULT_LABEL_2),
                         LoadText(IDS_RESULT_LABEL_I)},
                        LoadText(IDS_RESULT_HEADING)};
    std::wstring text = FormatResultText(output, labels);
    // A Kind stands above the text with a blank line between.
    SetText(IDC_RESULT_OUTPUT, Kind.empty() ? text : Kind + L"\r\n\r\n" + text);
}
