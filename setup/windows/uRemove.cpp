/*
 * Lists the installs found in the boot menu or left on disk, removes the one chosen, and in a
 * second dialog shows what bcdedit lists. Refresh builds installs_ from BOOT.ini or from bcdedit,
 * adds the leftovers and fills the list box, whose row numbers then serve as indexes into
 * installs_. DeleteClick takes the chosen row, asks, changes the menu, deletes the files and calls
 * Refresh again. Failures leave as raised messages, so a step that raises stops those after it.
 */
#include "uRemove.h"

#include <algorithm>

#include "BcdCommand.h"
#include "BootManagerInstall.h"
#include "Errors.h"
#include "Files.h"
#include "MessageBoxes.h"
#include "ProfileText.h"
#include "Texts.h"
#include "WholeFile.h"
#include "resource.h"

// The header writes the dialog's number out without resource.h; this stops the build if the two
// part.
static_assert(IDD_REMOVE == 500);

bool TRemoveForm::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
    static const MessageRoute<TRemoveForm> routes[] = {
        {WM_INITDIALOG, &TRemoveForm::FormCreate},
        {WM_COMMAND, &TRemoveForm::WMCommand},
    };
    return Route(this, routes, message, wParam, lParam, result);
}

INT_PTR TRemoveForm::FormCreate(WPARAM, LPARAM) {
    Refresh();
    return TRUE;
}

// Only the control's number is routed, not the notification code, so whatever the list box
// notifies, a focus change too, runs SelectionChanged.
INT_PTR TRemoveForm::WMCommand(WPARAM wParam, LPARAM) {
    static const CommandRoute<TRemoveForm> routes[] = {
        {IDC_REMOVE_DELETE, &TRemoveForm::DeleteLoggedClick},
        {IDC_REMOVE_REPAIR, &TRemoveForm::RepairClick},
        {IDC_REMOVE_LIST, &TRemoveForm::SelectionChanged},
        {IDCANCEL, &TRemoveForm::CloseClick},
    };
    RouteCommand(this, routes, LOWORD(wParam));
    return 0;
}

// IDCANCEL also comes from Esc and the title bar's close button.
void TRemoveForm::CloseClick() { EndModal(IDCANCEL); }

// states_ runs parallel to installs_, so the two are emptied together. A BOOT.ini that is absent
// or unreadable, or a bcdedit that fails, gives no menu installs, but the search for leftovers
// still runs.
void TRemoveForm::Refresh() {
    installs_.clear();
    states_.clear();
    if (menu_ == BootMenuKind::BootIni) {
        std::string text;
        if (IsExistingFile(bootFile_) && ReadWholeFile(bootFile_, &text)) installs_ = BootIniInstalls(text);
    } else {
        // With /v bcdedit prints identifiers in full instead of names such as {current}.
        BcdStep listing = RunBcdedit({L"/enum", L"all", L"/v"});
        if (listing.exitCode == 0) installs_ = BootManagerInstalls(listing.output);
    }
    // A copy, so that repeated calls do not make folders_ grow.
    std::vector<std::wstring> folders = folders_;
    for (const KnownInstall& install : installs_) folders.push_back(FolderOfInstall(install));
    for (KnownInstall& leftover : LeftoverInstalls(folders, installs_)) installs_.push_back(std::move(leftover));
    HWND list = Item(IDC_REMOVE_LIST);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    // Rows are added in the order of installs_ and DeleteClick uses the row number as its index,
    // so the list box must not sort them.
    for (const KnownInstall& install : installs_) {
        const std::wstring item = WithState(ItemText(install), install);
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    }
    // The first entry chosen: Remove acts on what the list shows.
    if (!installs_.empty()) SendMessageW(list, LB_SETCURSEL, 0, 0);
    FitListWidth();
    SetText(IDC_REMOVE_LABEL, LoadText(installs_.empty() ? IDS_REMOVE_NONE : IDS_REMOVE_FOUND));
    EnableWindow(Item(IDC_REMOVE_DELETE), !installs_.empty());
    // LB_SETCURSEL sends no LBN_SELCHANGE, so the handler is called by hand.
    SelectionChanged();
}

// The order of the tests matters: kind is looked at only for an install that is in a menu.
std::wstring TRemoveForm::ItemText(const KnownInstall& install) const {
    if (install.loneConfigurator) return FormatText(LoadText(IDS_REMOVE_ITEM_LONE_CONFIGURATOR), {install.bootRecord});
    if (!install.inMenu) return FormatText(LoadText(IDS_REMOVE_ITEM_LEFTOVER), {install.bootRecord});
    if (install.kind == BootMenuKind::BootIni)
        return FormatText(LoadText(IDS_REMOVE_ITEM_BOOT_INI), {install.menuText, install.bootRecord});
    return FormatText(LoadText(IDS_REMOVE_ITEM_BOOT_MANAGER), {install.menuText, install.bootRecord, install.identifier});
}

// A list box does not work out its scroll width itself. Each row is measured in the list's own
// font, as a fresh DC holds the system font.
void TRemoveForm::FitListWidth() {
    HWND list = Item(IDC_REMOVE_LIST);
    HDC dc = GetDC(list);
    HGDIOBJ before = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)));
    LONG widest = 0;
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        // The length leaves out the terminating null that LB_GETTEXT also writes; it lands on the
        // string's own terminator. LB_ERR, -1, becomes length 0.
        std::wstring text(static_cast<size_t>(std::max<LRESULT>(SendMessageW(list, LB_GETTEXTLEN, i, 0), 0)), L'\0');
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        SIZE extent{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
        widest = std::max(widest, extent.cx);
    }
    SelectObject(dc, before);
    ReleaseDC(list, dc);
    // With an edge of 2 pixels, a widest row of 300 gives 308.
    SendMessageW(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + GetSystemMetrics(SM_CXEDGE) * 4), 0);
}

bool TRemoveForm::ConfirmRemoval(const KnownInstall& install) {
    std::wstring what = install.loneConfigurator ? LoadText(IDS_REMOVE_WHAT_LONE_CONFIGURATOR)
                        : !install.inMenu    ? LoadText(IDS_REMOVE_WHAT_NO_MENU)
                        : install.kind == BootMenuKind::BootIni
                            ? FormatText(LoadText(IDS_REMOVE_WHAT_BOOT_INI),
                                         {bootFile_, FromAnsi(install.iniKey) + L"=\"" + install.menuText + L"\""})
                            : FormatText(LoadText(IDS_REMOVE_WHAT_BOOT_MANAGER), {install.identifier});
    std::wstring files;
    // Files already gone are left out of the question; the others stand one to a line.
    for (const std::wstring& file : FilesOfListed(install))
        if (IsExistingFile(file)) files += (files.empty() ? L"" : L"\r\n") + file;
    std::wstring question = FormatText(LoadText(IDS_REMOVE_CONFIRM), {what, files});
    // No is the default button, so a stray Enter deletes nothing.
    return ShowMessageBox(question, L"", Handle(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void TRemoveForm::DeleteClick() {
    LRESULT chosen = SendMessageW(Item(IDC_REMOVE_LIST), LB_GETCURSEL, 0, 0);
    // With no row chosen LB_GETCURSEL returns LB_ERR, which is -1; the raise keeps it from being
    // used as an index.
    if (chosen < 0 || static_cast<size_t>(chosen) >= installs_.size()) RaiseText(IDS_REMOVE_NOTHING_CHOSEN);
    // A copy, because Refresh empties installs_ while install is still read below.
    KnownInstall install = installs_[static_cast<size_t>(chosen)];
    if (!ConfirmRemoval(install)) return;
    // A leftover skips both calls. If either raises, the files stay, so an entry still in the menu
    // keeps its files.
    if (install.inMenu && install.kind == BootMenuKind::BootIni) RemoveFromBootIni(install);
    if (install.inMenu && install.kind == BootMenuKind::BootManager) RemoveFromBootManager(install);
    // The menu no longer names the files: their removal comes second.
    std::wstring left = RemoveInstallFiles(install);
    // Listed anew before the raise below, so the window is up to date even when some files could
    // not be deleted.
    Refresh();
    if (!left.empty()) RaiseText(install.inMenu ? IDS_REMOVE_FILES_LEFT : IDS_INSTALL_FILES_LEFT, {left});
    ShowTextBox(Handle(), install.inMenu ? IDS_REMOVE_DONE : IDS_REMOVE_LEFTOVER_DONE, MB_OK | MB_ICONINFORMATION);
}

// The line goes in one step, every other byte of the file as it was.
void TRemoveForm::RemoveFromBootIni(const KnownInstall& install) {
    // Read again instead of kept from Refresh, so changes made to the file since then survive.
    std::string text;
    if (!ReadWholeFile(bootFile_, &text)) RaiseText(IDS_WRITE_FAILED, {bootFile_});
    FileWrite written = ReplaceWholeFile(bootFile_, WithoutProfileKey(text, "operating systems", install.iniKey));
    if (!written.ok) RaiseText(IDS_WRITE_FAILED, {bootFile_});
}

void TRemoveForm::RemoveFromBootManager(const KnownInstall& install) {
    BootManagerChange change = RemoveBootManagerEntry(install.identifier, RunBcdedit);
    // Stored before the result is tested, so a failed removal leaves its steps here too.
    removalSteps_ = BootManagerStepsText(change);
    if (change.ok) return;
    // The last step is taken as the failed one, so a failed change must hold at least one step.
    const BcdStep& failed = change.steps.back();
    std::wstring line = L"bcdedit";
    for (const std::wstring& argument : failed.arguments) line += L" " + QuoteArgument(argument);
    std::wstring output = failed.output;
    while (!output.empty() && (output.back() == L'\n' || output.back() == L'\r')) output.pop_back();
    RaiseText(IDS_REMOVE_BCD_FAILED, {line, std::to_wstring(failed.exitCode), output});
}

static_assert(IDD_BOOT_MENU == 600);

bool TBootMenuForm::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
    static const MessageRoute<TBootMenuForm> routes[] = {
        {WM_INITDIALOG, &TBootMenuForm::FormCreate},
        {WM_COMMAND, &TBootMenuForm::WMCommand},
    };
    return Route(this, routes, message, wParam, lParam, result);
}

INT_PTR TBootMenuForm::FormCreate(WPARAM, LPARAM) {
    BcdStep listing = RunBcdedit({L"/enum"});
    // StepText gets the arguments with the output; they are set here whatever RunBcdedit left in
    // them.
    listing.arguments = {L"/enum"};
    SetText(IDC_BOOT_MENU_TEXT, StepText(listing, LoadText(IDS_BCD_COMMAND), LoadText(IDS_BCD_EXIT_CODE)));
    SetFocus(Item(IDOK));
    // FALSE keeps the focus just set; TRUE would let the dialog manager choose the control.
    return FALSE;
}

INT_PTR TBootMenuForm::WMCommand(WPARAM wParam, LPARAM) {
    if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndModal(IDOK);
    return 0;
}
