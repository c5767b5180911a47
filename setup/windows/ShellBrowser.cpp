/*
 * Opens the shell's folder browser, passing the object itself through lParam so the static
 * callback can reach InitialDir, and turns the picked item into a path in Folder.
 */
#include "ShellBrowser.h"

#include <shlobj.h>

#include <vector>

int CALLBACK TShellBrowser::BrowseCallback(HWND browser, UINT message, LPARAM lParam, LPARAM data) {
    auto* self = reinterpret_cast<TShellBrowser*>(data);
    if (message == BFFM_INITIALIZED) {
        // TRUE says that the selection is given as a path string, not as an item list.
        SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(self->InitialDir.c_str()));
    } else if (message == BFFM_SELCHANGED) {
        wchar_t path[MAX_PATH];
        if (SHGetPathFromIDListW(reinterpret_cast<LPCITEMIDLIST>(lParam), path))
            SendMessageW(browser, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(path));
    }
    return 0;
}

bool TShellBrowser::Execute(HWND owner) {
    wchar_t display[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.pszDisplayName = display;
    info.lpszTitle = Title.c_str();
    info.ulFlags = BIF_STATUSTEXT | BIF_RETURNONLYFSDIRS;
    info.lpfn = &TShellBrowser::BrowseCallback;
    info.lParam = reinterpret_cast<LPARAM>(this);
    LPITEMIDLIST picked = SHBrowseForFolderW(&info);
    if (picked == nullptr) return false;
    wchar_t path[MAX_PATH] = {};
    bool ok = SHGetPathFromIDListW(picked, path) != 0;
    // The picked list belongs to the caller and is freed on both outcomes; on failure Folder keeps
    // its earlier value.
    CoTaskMemFree(picked);
    if (!ok) return false;
    Folder = path;
    return true;
}
