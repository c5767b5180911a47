// TRemoveForm: the installs this program made on this machine, and the
// removal of the chosen one (its menu line or entry, then its files);
// TBootMenuForm: the boot manager's menu, to look at.
#pragma once

#include <string>
#include <vector>

#include "InstallCheck.h"
#include "InstallRemoval.h"
#include "Window.h"

class TRemoveForm : public TDialog {
public:
    // menu: the road of this system; bootFile: the BOOT.ini it uses;
    // folders: where installs may have left files no menu line names (the
    // save folder field's, the default one), besides the installs' own.
    TRemoveForm(BootMenuKind menu, std::wstring bootFile, std::vector<std::wstring> folders)
        : TDialog(IDD), menu_(menu), bootFile_(std::move(bootFile)), folders_(std::move(folders)) {}

private:
    static constexpr int IDD = 500;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;
    INT_PTR FormCreate(WPARAM, LPARAM);
    INT_PTR WMCommand(WPARAM, LPARAM);
    void DeleteClick();
    void CloseClick();
    // Finds the installs again and lists them.
    void Refresh();
    void RemoveFromBootIni(const KnownInstall& install);
    void RemoveFromBootManager(const KnownInstall& install);
    // RemoveRepair.cpp: each install's state from the configurator's check,
    // the repair of a moved one, and the log's record of a removal.
    std::wstring WithState(const std::wstring& item, const KnownInstall& install);
    void SelectionChanged();
    void RepairClick();
    void DeleteLoggedClick();
    // Asks before anything is deleted, naming the menu line and the files.
    bool ConfirmRemoval(const KnownInstall& install);
    std::wstring ItemText(const KnownInstall& install) const;
    // A list as wide as its longest line scrolls sideways to show it whole.
    void FitListWidth();

    BootMenuKind menu_;
    std::wstring bootFile_;
    std::vector<std::wstring> folders_;
    std::vector<KnownInstall> installs_;
    std::vector<InstallState> states_;  // of installs_, in order
    std::wstring removalSteps_;         // the boot manager's runs of the last removal
};

// TBootMenuForm: the Windows Boot Manager's menu as "bcdedit /enum" lists
// it (its output and exit code), read-only: what the edit button shows
// where there is no BOOT.ini.
class TBootMenuForm : public TDialog {
public:
    TBootMenuForm() : TDialog(IDD) {}

private:
    static constexpr int IDD = 600;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;
    INT_PTR FormCreate(WPARAM, LPARAM);
    INT_PTR WMCommand(WPARAM, LPARAM);
};
