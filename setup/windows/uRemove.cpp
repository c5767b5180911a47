#include "uRemove.h"

#include "BcdCommand.h"
#include "BootManagerInstall.h"
#include "Errors.h"
#include "Files.h"
#include "MessageBoxes.h"
#include "ProfileText.h"
#include "Texts.h"
#include "WholeFile.h"
#include "resource.h"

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

void TRemoveForm::CloseClick() { EndModal(IDCANCEL); }

void TRemoveForm::Refresh() {
    installs_.clear();
    states_.clear();
    if (menu_ == BootMenuKind::BootIni) {
        std::string text;
        if (IsExistingFile(bootFile_) && ReadWholeFile(bootFile_, &text)) installs_ = BootIniInstalls(text);
    } else {
        BcdStep listing = RunBcdedit({L"/enum", L"all", L"/v"});
        if (listing.exitCode == 0) installs_ = BootManagerInstalls(listing.output);
    }
    HWND list = Item(IDC_REMOVE_LIST);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (const KnownInstall& install : installs_) {
        std::wstring item = install.kind == BootMenuKind::BootIni
                                ? FormatText(LoadText(IDS_REMOVE_ITEM_BOOT_INI), {install.menuText, install.bootRecord})
                                : FormatText(LoadText(IDS_REMOVE_ITEM_BOOT_MANAGER), {install.bootRecord, install.identifier});
        item = WithState(item, install);
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    }
    SetText(IDC_REMOVE_LABEL, LoadText(installs_.empty() ? IDS_REMOVE_NONE : IDS_REMOVE_FOUND));
    EnableWindow(Item(IDC_REMOVE_DELETE), !installs_.empty());
    SelectionChanged();
}

void TRemoveForm::DeleteClick() {
    LRESULT chosen = SendMessageW(Item(IDC_REMOVE_LIST), LB_GETCURSEL, 0, 0);
    if (chosen < 0 || static_cast<size_t>(chosen) >= installs_.size()) RaiseText(IDS_REMOVE_NOTHING_CHOSEN);
    KnownInstall install = installs_[static_cast<size_t>(chosen)];
    if (install.kind == BootMenuKind::BootIni) RemoveFromBootIni(install);
    else RemoveFromBootManager(install);
    // The menu no longer names the files: their removal comes second.
    std::wstring left = RemoveInstallFiles(install.bootRecord);
    Refresh();
    if (!left.empty()) RaiseText(IDS_REMOVE_FILES_LEFT, {left});
    ShowTextBox(Handle(), IDS_REMOVE_DONE, MB_OK | MB_ICONINFORMATION);
}

// The line goes in one step, every other byte of the file as it was.
void TRemoveForm::RemoveFromBootIni(const KnownInstall& install) {
    std::string text;
    if (!ReadWholeFile(bootFile_, &text)) RaiseText(IDS_WRITE_FAILED, {bootFile_});
    FileWrite written = ReplaceWholeFile(bootFile_, WithoutProfileKey(text, "operating systems", install.iniKey));
    if (!written.ok) RaiseText(IDS_WRITE_FAILED, {bootFile_});
}

void TRemoveForm::RemoveFromBootManager(const KnownInstall& install) {
    BootManagerChange change = RemoveBootManagerEntry(install.identifier, RunBcdedit);
    removalSteps_ = BootManagerStepsText(change);
    if (change.ok) return;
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
    listing.arguments = {L"/enum"};
    SetText(IDC_BOOT_MENU_TEXT, StepText(listing, LoadText(IDS_BCD_COMMAND), LoadText(IDS_BCD_EXIT_CODE)));
    SetFocus(Item(IDOK));
    return FALSE;
}

INT_PTR TBootMenuForm::WMCommand(WPARAM wParam, LPARAM) {
    if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndModal(IDOK);
    return 0;
}
