// Drives the setup program's windows from another process as a person
// would: finds its windows and controls, types into fields, clicks, drops
// files, reads message boxes and closes them. Runs under the same Wine
// server as the program (or on Windows).
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace gui {

struct Box {
    HWND window = nullptr;
    std::wstring caption;
    std::wstring text;
    explicit operator bool() const { return window != nullptr; }
};

// StartProgram: CreateProcessW's arguments -> true with `process` filled.
// Wine now and then answers ERROR_INTERNAL_ERROR while its server is busy
// with other tests' programs; the child never started, so it is asked
// again, a few times. Failure value: false, GetLastError() saying why.
bool StartProgram(wchar_t* command, DWORD flags, void* environment, const wchar_t* folder, STARTUPINFOW* startup,
                  PROCESS_INFORMATION* process);

class SetupProcess {
public:
    // Starts the program with the arguments (each quoted), the extra
    // environment variables and the working folder.
    SetupProcess(const std::wstring& program, const std::vector<std::wstring>& arguments,
                 const std::vector<std::pair<std::wstring, std::wstring>>& environment = {},
                 const std::wstring& folder = L"");
    ~SetupProcess();
    SetupProcess(const SetupProcess&) = delete;
    SetupProcess& operator=(const SetupProcess&) = delete;

    // The main window: visible, owned by no window. nullptr until it shows.
    HWND WaitMain(std::chrono::milliseconds limit = std::chrono::seconds(20));
    HWND Main() const { return main_; }
    HWND Control(int id) const { return GetDlgItem(main_, id); }
    std::wstring Field(int id) const;
    void SetField(int id, const std::wstring& text);
    // Posted, so that a message box the click opens does not block the test.
    void Click(int id);
    void Command(HWND window, int id);
    // A WM_DROPFILES on the control with the names, as the shell sends it.
    void Drop(int id, const std::vector<std::wstring>& names);
    // A WM_DROPFILES on the main window at the point (in its client area),
    // as Wine sends a drag from the desktop that ends over it.
    void DropAt(POINT at, const std::vector<std::wstring>& names);

    // The next visible dialog of the program other than the main window
    // (and other than except) whose caption is the given one (any caption
    // when empty).
    HWND WaitDialog(const std::wstring& caption, std::chrono::milliseconds limit = std::chrono::seconds(20),
                    HWND except = nullptr);
    // The next message box: a dialog with the static text of id 0xFFFF.
    Box WaitBox(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Whether a message box opens within the time.
    Box BoxWithin(std::chrono::milliseconds limit) { return WaitBox(limit); }
    // Presses a button of a dialog by its id and waits for the dialog to go.
    void Press(HWND dialog, int id);

    // Lets the program handle everything posted to it so far.
    void Settle();
    // Closes the main window and waits for the program to end; its exit
    // code, or -1 when it had to be ended.
    int Close();
    bool Running() const;
    DWORD Id() const { return process_.dwProcessId; }
    // Keeps what the screen shows (a BMP) and the program's windows with
    // their controls and texts (a text file), named after the test; the
    // files written.
    std::vector<std::wstring> Screenshots(const std::wstring& folder, const std::wstring& name) const;

private:
    std::vector<HWND> VisibleWindows() const;
    void PostDrop(HWND target, POINT at, const std::vector<std::wstring>& names);
    PROCESS_INFORMATION process_{};
    HWND main_ = nullptr;
};

std::wstring WindowText(HWND window);
std::wstring ClassOf(HWND window);

// A visible top-level window of another process than the one given, with
// the caption: a window the program had the shell open. nullptr when none
// shows within the time.
HWND WaitForeignWindow(const std::wstring& caption, DWORD exceptProcess, std::chrono::milliseconds limit);
// The first window below the parent (at any depth) of the class; nullptr
// when there is none.
HWND FindDescendant(HWND parent, const std::wstring& className);
// The texts of a tree view's items in another process, depth first.
std::vector<std::wstring> TreeItems(HWND tree);
// Closes a window of another process as its close box would and waits for
// that process to end (ending it when it does not); whether it ended on
// its own.
bool CloseProcessOf(HWND window);
// Keeps what the screen shows inside the window's rectangle as a BMP file;
// whether it was written.
bool WindowPicture(HWND window, const std::wstring& path);

// What is wrong with a window's layout as it stands: each pair of visible
// controls that overlap without one holding the other (a group box or a
// frame holds the controls inside it), and each control that reaches
// outside the client area, one line each with their ids and rectangles
// ("" when nothing is wrong).
std::string LayoutFaults(HWND window);

// What is wrong with a window's access keys: each label, button and check
// box with a text of words but no access key ("&" before a letter), and
// each key two controls share, one line each ("" when nothing is wrong).
// Group boxes, pictures and "..." buttons need none; labels only count when
// asked for (the texts of an about box name no field).
std::string AccessKeyFaults(HWND window, bool labels = true);

// The processes running a program of the name (as "hh.exe"), by id.
std::vector<DWORD> ProcessesNamed(const std::wstring& exeName);
// While it lives, nothing started meanwhile under the program name
// outlives it: a test that opens a viewer leaves none behind (an open
// viewer keeps the test's output open and the run waiting), even when it
// fails before it closes the viewer itself.
class ProcessesReaper {
public:
    explicit ProcessesReaper(const std::wstring& exeName);
    ~ProcessesReaper();
    ProcessesReaper(const ProcessesReaper&) = delete;
    ProcessesReaper& operator=(const ProcessesReaper&) = delete;

private:
    std::wstring exeName_;
    std::vector<DWORD> before_;
};

}  // namespace gui
