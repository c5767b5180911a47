// TShellBrowser: the shell's folder browser with a folder preselected.
#pragma once

#include <windows.h>

#include <string>

class TShellBrowser {
public:
    std::wstring InitialDir;  // preselected when the browser opens
    std::wstring Title;
    std::wstring Folder;      // the result of Execute

    // Execute: owner -> true and Folder set when the user picked a folder.
    // Failure value: false (cancelled, or no file-system folder).
    bool Execute(HWND owner);

private:
    static int CALLBACK BrowseCallback(HWND browser, UINT message, LPARAM lParam, LPARAM data);
};
