// The boot-file field on a system that starts through the Windows Boot
// Manager (there is no BOOT.ini to pick or edit: the field names the boot
// manager, the edit button shows its menu, the install adds its entry
// there), and the removal window.
#include "resource.h"
#include "Texts.h"
#include "uMain.h"
#include "uRemove.h"

void TMainForm::ShowBootManagerField() {
    SetText(IDC_BOOT_FILE, LoadText(IDS_BOOT_MANAGER_FIELD));
    SendMessageW(Item(IDC_BOOT_FILE), EM_SETREADONLY, TRUE, 0);
    SetHint(IDC_BOOT_FILE, IDS_HINT_BOOT_MANAGER_FIELD);
    EnableWindow(Item(IDC_PICK_BOOT_FILE), FALSE);
    SetHint(IDC_OPEN_EDITOR, IDS_HINT_BOOT_MANAGER_MENU);
}

void TMainForm::ShowBootManagerMenu() {
    TBootMenuForm menu;
    menu.ShowModal(Handle());
}

// The installs this program made, and the removal of one.
void TMainForm::RemoveInstallClick() {
    BootMenuKind menu = BootMenuOfThisSystem();
    TRemoveForm form(menu, menu == BootMenuKind::BootIni ? Text(IDC_BOOT_FILE) : L"",
                     {Text(IDC_SAVE_FOLDER), DefaultSavePath()});
    form.ShowModal(Handle());
}
