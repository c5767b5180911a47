// Quorvex.exe: the setup program. Starts the application, makes the main
// window and runs the message loop until it closes.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "Application.h"
#include "RepairCommand.h"
#include "Texts.h"
#include "resource.h"
#include "uMain.h"

namespace {

std::vector<std::wstring> ProgramParameters() {
    std::vector<std::wstring> parameters;
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; words != nullptr && i < count; ++i) parameters.emplace_back(words[i]);
    if (words != nullptr) LocalFree(words);
    return parameters;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    OleInitialize(nullptr);  // the folder browser and the shell's verbs need COM
    TheApplication().title = LoadText(IDS_APP_TITLE);

    std::vector<std::wstring> parameters = ProgramParameters();
    if (IsRepairCommand(parameters)) {
        int code = RunRepairCommand(parameters);
        OleUninitialize();
        return code;
    }
    TMainForm mainForm(parameters);
    HWND window = mainForm.CreateModeless(nullptr);
    if (window == nullptr) return 1;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    OleUninitialize();
    return 0;
}
