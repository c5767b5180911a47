// Installs through the setup's window as a person would, for a whole-road
// test run from Linux: fills the four fields, presses Apply, reads the
// result window, expects "设置成功" and answers No to the restart. Prints
// what it saw (UTF-8) and exits 0 on a successful install, 1 otherwise.
//
//   road_install SETUP IMAGE MENU-TEXT BOOT-FILE SAVE-FOLDER
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "files.h"
#include "gui_driver.h"
#include "resource.h"

using namespace std::chrono_literals;

namespace {

const std::wstring CAPTION_INFO = L"＝^0^＝";

// Prints the line and returns the failure exit code.
int Fail(const std::string& why) {
    std::printf("road_install: %s\n", why.c_str());
    return 1;
}

// Drives one install with the fields; 0 when the setup reported success.
int Install(gui::SetupProcess& app, const std::wstring fields[4]) {
    if (app.WaitMain() == nullptr) return Fail("the main window did not show");
    const int ids[] = {IDC_IMAGE_FILE, IDC_MENU_TEXT, IDC_BOOT_FILE, IDC_SAVE_FOLDER};
    for (int i = 0; i < 4; ++i) app.SetField(ids[i], fields[i]);
    app.Click(IDC_APPLY_BUTTON);
    HWND result = app.WaitDialog(L"执行结果", 90s);
    if (result == nullptr) {
        gui::Box box = app.BoxWithin(1s);
        return Fail("no result window; message box: " + files::Utf8(box.text));
    }
    std::printf("result window:\n%s\n", files::Utf8(gui::WindowText(GetDlgItem(result, IDC_RESULT_OUTPUT))).c_str());
    app.Press(result, IDOK);
    gui::Box outcome = app.WaitBox(30s);
    if (!outcome) return Fail("no message box after the result window");
    std::printf("message box: %s\n", files::Utf8(outcome.text).c_str());
    app.Press(outcome.window, IDOK);
    if (outcome.text != L"设置成功" || outcome.caption != CAPTION_INFO) return Fail("the install did not succeed");
    gui::Box question = app.WaitBox(30s);
    if (!question) return Fail("no restart question");
    std::printf("question: %s\n", files::Utf8(question.text).c_str());
    app.Press(question.window, IDNO);
    return 0;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc != 6) return Fail("usage: road_install SETUP IMAGE MENU-TEXT BOOT-FILE SAVE-FOLDER");
    const std::wstring fields[4] = {argv[2], argv[3], argv[4], argv[5]};
    int status = 1;
    {
        gui::SetupProcess app(argv[1], {}, {}, L"C:\\");
        status = Install(app, fields);
        const int code = app.Close();
        std::printf("setup exit code: %d\n", code);
    }
    std::fflush(stdout);
    return status;
}
