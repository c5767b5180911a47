// Files dropped anywhere on the main window: a drop over a field's row (its
// label, field and buttons) goes to that field as a drop on the field
// itself would; elsewhere a folder goes to the save folder and a file to
// the image field, through the same checks.
#include <windows.h>

#include <shellapi.h>

#include "Files.h"
#include "resource.h"
#include "uMain.h"

namespace {

// A field's row: the controls over which a drop goes to that field.
struct DropRow {
    int field;
    int controls[4];  // the label, the field and its buttons; 0 ends the list
};
constexpr DropRow DROP_ROWS[] = {
    {IDC_IMAGE_FILE, {IDC_LABEL_IMAGE, IDC_IMAGE_FILE, IDC_PICK_IMAGE, 0}},
    {IDC_BOOT_FILE, {IDC_LABEL_BOOTINI, IDC_BOOT_FILE, IDC_PICK_BOOT_FILE, IDC_OPEN_EDITOR}},
    {IDC_SAVE_FOLDER, {IDC_LABEL_SAVE, IDC_SAVE_FOLDER, IDC_PICK_SAVE_FOLDER, 0}},
};

// DroppedNames: drop handle -> its names in order and the drop point in
// the client area of the window it was dropped on; the handle is released.
std::vector<std::wstring> DroppedNames(HDROP drop, POINT* at) {
    std::vector<std::wstring> names;
    UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    DragQueryPoint(drop, at);
    for (UINT i = 0; i < count; ++i) {
        UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring name(length + 1, L'\0');
        length = DragQueryFileW(drop, i, name.data(), length + 1);
        name.resize(length);
        names.push_back(name);
    }
    DragFinish(drop);
    return names;
}

// RowRect: window, row -> the rectangle around the row's controls, in the
// window's client coordinates.
RECT RowRect(HWND window, const DropRow& row) {
    RECT around{};
    for (int id : row.controls) {
        if (id == 0) break;
        RECT place;
        GetWindowRect(GetDlgItem(window, id), &place);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
        if (IsRectEmpty(&around)) around = place;
        else UnionRect(&around, &around, &place);
    }
    return around;
}

}  // namespace

INT_PTR TMainForm::WMDropFiles(WPARAM wParam, LPARAM) {
    POINT at{};
    std::vector<std::wstring> names = DroppedNames(reinterpret_cast<HDROP>(wParam), &at);
    for (const DropRow& row : DROP_ROWS) {
        RECT place = RowRect(Handle(), row);
        if (!PtInRect(&place, at)) continue;
        FieldDropped(row.field, names);
        return 0;
    }
    // Outside every field: the first name that is a folder or a file says
    // where it belongs.
    for (const std::wstring& name : names) {
        if (IsExistingFolder(name)) {
            SaveFolderDropped({name}, 1);
            return 0;
        }
        if (IsExistingFile(name)) {
            ImageDropped({name}, 1);
            return 0;
        }
    }
    return 0;
}

// The names dropped for one field, taken as its own drop target takes them:
// the image and boot file fields take existing files only.
void TMainForm::FieldDropped(int field, const std::vector<std::wstring>& names) {
    if (field == IDC_SAVE_FOLDER) {
        SaveFolderDropped(names, static_cast<int>(names.size()));
        return;
    }
    std::vector<std::wstring> files;
    for (const std::wstring& name : names)
        if (IsExistingFile(name)) files.push_back(name);
    if (field == IDC_IMAGE_FILE) ImageDropped(files, static_cast<int>(files.size()));
    else BootFileDropped(files, static_cast<int>(files.size()));
}
