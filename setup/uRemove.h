// TRemoveForm: the installs this program made on this machine, and the
// removal of the chosen one (its menu line or entry, then its files).
#pragma once

#include <string>
#include <vector>

#include "InstallRemoval.h"
#include "Window.h"

class TRemoveForm : public TDialog {
public:
    // menu: the road of this system; bootFile: the BOOT.ini it uses.
    TRemoveForm(BootMenuKind menu, std::wstring bootFile) : TDialog(IDD), menu_(menu), bootFile_(std::move(bootFile)) {}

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

    BootMenuKind menu_;
    std::wstring bootFile_;
    std::vector<KnownInstall> installs_;
};
