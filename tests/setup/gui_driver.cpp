/*
 * Drives a setup program from outside, as a user would, by sending and posting window messages,
 * and reads back what its windows show. SetupProcess starts the program and holds its process
 * handles; WaitMain finds the main window and keeps it in main_, which drops, settling, closing
 * and the dialog searches then rely on, so it comes first. Actions that may open a modal dialog
 * are posted, and the wait methods poll until the result appears, time runs out or the program
 * ends. The free functions do the same for windows and processes the program did not create
 * itself, and check a window's layout and access keys. Messages sent for an answer have a time
 * limit, so a hung window can't block a test for good.
 */
#include "gui_driver.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cwctype>
#include <cstdio>
#include <functional>
#include <map>

#include <stdexcept>
#include <thread>

namespace gui {

namespace {

using Clock = std::chrono::steady_clock;

// Keeps a path with spaces as one argument. Nothing inside is escaped, so the word must hold no
// quote and not end in a backslash, which would escape the closing quote.
std::wstring Quoted(const std::wstring& word) { return L"\"" + word + L"\""; }

// Carries the wanted process into CollectWindow and the windows out of it, through the LPARAM of
// EnumWindows.
struct Search {
    DWORD pid;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == search->pid && IsWindowVisible(window)) search->found.push_back(window);
    // TRUE keeps the enumeration going, so that every top-level window is looked at.
    return TRUE;
}

// The environment block of this process with the additions.
std::vector<wchar_t> EnvironmentWith(const std::vector<std::pair<std::wstring, std::wstring>>& additions) {
    // An environment block is a run of "NAME=value" strings, each with its terminator, closed by
    // one more zero. Entries that an addition replaces are left out first, and the additions
    // follow, so no name appears with both its old and its new value.
    std::vector<wchar_t> block;
    wchar_t* own = GetEnvironmentStringsW();
    // Each step skips an entry and its terminator; the empty string at the end of the block stops
    // the loop.
    for (const wchar_t* entry = own; *entry != L'\0'; entry += wcslen(entry) + 1) {
        std::wstring text = entry;
        bool replaced = false;
        // The "=" is part of the comparison, so an addition named PATH replaces "Path=..." but
        // leaves "PATHEXT=..." alone. Case is ignored, as Windows does for these names.
        for (const auto& [name, value] : additions)
            if (_wcsnicmp(text.c_str(), (name + L"=").c_str(), name.size() + 1) == 0) replaced = true;
        if (!replaced) block.insert(block.end(), text.c_str(), text.c_str() + text.size() + 1);
    }
    // Each kept entry has been copied into block by now, so the system's copy can go.
    FreeEnvironmentStringsW(own);
    for (const auto& [name, value] : additions) {
        std::wstring text = name + L"=" + value;
        block.insert(block.end(), text.c_str(), text.c_str() + text.size() + 1);
    }
    block.push_back(L'\0');
    return block;
}

// Writes what the screen shows inside the area as a 24-bit BMP file;
// whether it was written.
bool WriteScreenArea(const RECT& area, const std::wstring& path) {
    int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A positive height stores the rows bottom up, the order of a BMP file, so the bits can be
    // written out as they are.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    // A bitmap can't be deleted while it is selected into a device context, so the old one goes
    // back before DeleteObject.
    SelectObject(memory, old);
    // Each row is padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, (15 + 3) & ~3 =
    // 16.
    DWORD imageSize = ((static_cast<DWORD>(width) * 3 + 3) & ~3u) * static_cast<DWORD>(height);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    // At 24 bits there is no colour table, so the pixels follow the two headers directly.
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + imageSize;
    bool written = false;
    HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out != INVALID_HANDLE_VALUE) {
        DWORD done = 0;
        // The order is that of the file, and a failed write stops the chain and makes the result
        // false. The file itself then stays behind incomplete.
        written = WriteFile(out, &file, sizeof file, &done, nullptr) &&
                  WriteFile(out, &info.bmiHeader, sizeof info.bmiHeader, &done, nullptr) &&
                  WriteFile(out, bits, imageSize, &done, nullptr);
        CloseHandle(out);
    }
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return written;
}

// The input and the answer of MatchForeignWindow. caption points at the caller's string, which
// must outlive the enumeration; windows of the process except are passed over.
struct ForeignSearch {
    const std::wstring* caption;
    DWORD except;
    HWND found;
};

BOOL CALLBACK MatchForeignWindow(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<ForeignSearch*>(data);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // The text is compared last because reading it sends messages to the window, which may take
    // seconds if that hangs; the tests before it are cheap and rule out most candidates.
    if (pid == search->except || !IsWindowVisible(window) || WindowText(window) != *search->caption) return TRUE;
    search->found = window;
    // FALSE ends the enumeration, so the first match is the one kept.
    return FALSE;
}

// The same pattern for MatchClass: a borrowed class name going in, the first matching window
// coming out.
struct ClassSearch {
    const std::wstring* className;
    HWND found;
};

BOOL CALLBACK MatchClass(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<ClassSearch*>(data);
    if (ClassOf(window) != *search->className) return TRUE;
    search->found = window;
    return FALSE;
}

// Ends a process the test left running and waits (up to 10 s) for it to go.
void EndProcess(HANDLE process) {
    // TerminateProcess returns before the process is gone, hence the wait.
    TerminateProcess(process, 99);
    WaitForSingleObject(process, 10000);
}

}  // namespace

// Asks for the length, then for the text. Messages are used since GetWindowTextW can't read a
// control of another process, whereas the system carries WM_GETTEXT across. Each of the two calls
// waits 5 seconds at most.
std::wstring WindowText(HWND window) {
    DWORD_PTR length = 0;
    SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length);
    // WM_GETTEXT counts the terminator in its buffer size, hence one character more than the
    // length.
    std::wstring text(length + 1, L'\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                        5000, &got);
    // The answer is the number of characters copied without the terminator, so this drops the
    // terminator and follows a text that shrank between the two messages.
    text.resize(got);
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// Starts a process and tries again only after ERROR_INTERNAL_ERROR: three attempts at most, 200 ms
// apart. Any other error is returned at once.
bool StartProgram(wchar_t* command, DWORD flags, void* environment, const wchar_t* folder, STARTUPINFOW* startup,
                  PROCESS_INFORMATION* process) {
    for (int attempt = 0;; ++attempt) {
        if (CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, flags, environment, folder, startup, process))
            return true;
        const DWORD error = GetLastError();
        if (error != ERROR_INTERNAL_ERROR || attempt == 2) {
            // Sets the code again right before returning, so that the caller can report it with
            // GetLastError.
            SetLastError(error);
            return false;
        }
        Sleep(200);
    }
}

SetupProcess::SetupProcess(const std::wstring& program, const std::vector<std::wstring>& arguments,
                           const std::vector<std::pair<std::wstring, std::wstring>>& environment,
                           const std::wstring& folder) {
    std::wstring line = Quoted(program);
    for (const std::wstring& argument : arguments) line += L" " + Quoted(argument);
    // CreateProcessW may write into its command line, so it gets a buffer of its own instead of
    // the string's constant text.
    std::vector<wchar_t> command(line.begin(), line.end());
    command.push_back(L'\0');
    std::vector<wchar_t> block = EnvironmentWith(environment);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // The flag tells Windows that the block holds wide characters. An empty folder becomes null,
    // which starts the program in this process's current folder.
    if (!StartProgram(command.data(), CREATE_UNICODE_ENVIRONMENT, block.data(), folder.empty() ? nullptr : folder.c_str(),
                      &startup, &process_))
        throw std::runtime_error("cannot start the setup program (error " + std::to_string(GetLastError()) + ")");
    // Returns when the program first waits for input, or after 10 seconds; its main window may
    // still be missing then, which is what WaitMain is for.
    WaitForInputIdle(process_.hProcess, 10000);
}

// A program still running when the test ends, for instance after a failed check, is ended here, so
// it can't disturb the next one. The handles stay open until now, which also keeps Windows from
// giving the process id to another process while VisibleWindows compares it.
SetupProcess::~SetupProcess() {
    if (Running()) {
        TerminateProcess(process_.hProcess, 99);
        WaitForSingleObject(process_.hProcess, 10000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

// A timeout of 0 asks without waiting.
bool SetupProcess::Running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

std::vector<HWND> SetupProcess::VisibleWindows() const {
    Search search{process_.dwProcessId, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Looks every 20 ms for a visible dialog window without an owner; owned ones, such as a message
// box over the main window, don't count. Returns null and leaves main_ as it was if the time runs
// out or the program ends first.
HWND SetupProcess::WaitMain(std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end && Running()) {
        for (HWND window : VisibleWindows())
            if (GetWindow(window, GW_OWNER) == nullptr && ClassOf(window) == L"#32770") {
                // The window shows while it is still being made (it fades in
                // before its fields are filled): a field set before then
                // would be overwritten. Wait until the program reads its
                // messages, and one more round through its queue.
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
                // The time may have run out since the loop's test. Without the max, -5 ms would
                // turn into a DWORD of 4294967291, a wait of about 49 days.
                WaitForInputIdle(process_.hProcess, static_cast<DWORD>(std::max<long long>(left, 0)));
                DWORD_PTR ignored = 0;
                SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
                return main_ = window;
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

std::wstring SetupProcess::Field(int id) const { return WindowText(Control(id)); }

// Sent, not posted, so the text is normally in the field on return; the system copies it into the
// other process.
void SetupProcess::SetField(int id, const std::wstring& text) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(Control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 5000,
                        &ignored);
}

// Posted because a click may open a modal dialog, and a sent message would not return before that
// closes.
void SetupProcess::Click(int id) { PostMessageW(Control(id), BM_CLICK, 0, 0); }

// Sends the dialog what a clicked button would: the id in the low word, BN_CLICKED in the high
// word and the button's handle. It is posted for the same reason as in Click.
void SetupProcess::Command(HWND window, int id) {
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

void SetupProcess::Drop(int id, const std::vector<std::wstring>& names) { PostDrop(Control(id), POINT{5, 5}, names); }

void SetupProcess::DropAt(POINT at, const std::vector<std::wstring>& names) { PostDrop(main_, at, names); }

// Builds the block behind an HDROP: the header, the names with their terminators, and a closing
// empty name. The point is in client coordinates of the target, since fNC is FALSE.
void SetupProcess::PostDrop(HWND target, POINT at, const std::vector<std::wstring>& names) {
    std::vector<BYTE> block(sizeof(DROPFILES));
    auto* header = reinterpret_cast<DROPFILES*>(block.data());
    header->pFiles = sizeof(DROPFILES);
    header->pt = at;
    header->fNC = FALSE;
    header->fWide = TRUE;
    // Growing the vector may move it, so header is not to be used from here on.
    for (const std::wstring& name : names) {
        const BYTE* bytes = reinterpret_cast<const BYTE*>(name.c_str());
        block.insert(block.end(), bytes, bytes + (name.size() + 1) * sizeof(wchar_t));
    }
    // This count is in bytes: two zero bytes make the one wide zero that ends the list.
    block.insert(block.end(), sizeof(wchar_t), 0);
    // The drop block must live in the program's own memory.
    void* remote = VirtualAllocEx(process_.hProcess, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    WriteProcessMemory(process_.hProcess, remote, block.data(), block.size(), nullptr);
    // The program handles the message at a time unknown here, so the block is not freed on this
    // side.
    PostMessageW(target, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0);
}

// Finds a dialog of the program other than the main window; an empty caption accepts any. except
// leaves out a dialog that is already open, for waiting on the next one. The windows are looked at
// once even with a limit of 0, and null means that time ran out or the program ended.
HWND SetupProcess::WaitDialog(const std::wstring& caption, std::chrono::milliseconds limit, HWND except) {
    auto end = Clock::now() + limit;
    do {
        for (HWND window : VisibleWindows())
            if (window != main_ && window != except && ClassOf(window) == L"#32770" && (caption.empty() || WindowText(window) == caption))
                return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < end && Running());
    return nullptr;
}

// Like WaitDialog, but a dialog counts as a box only if it has a control with the id 0xFFFF, whose
// text is returned along with the caption.
Box SetupProcess::WaitBox(std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    do {
        for (HWND window : VisibleWindows()) {
            if (window == main_ || ClassOf(window) != L"#32770") continue;
            HWND text = GetDlgItem(window, 0xFFFF);
            if (text != nullptr) return Box{window, WindowText(window), WindowText(text)};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < end && Running());
    // No box came: the result is an empty Box, to be checked before its window is used.
    return Box{};
}

// Presses a button and waits until the dialog is destroyed or hidden. After 10 seconds it returns
// all the same, without telling the caller.
void SetupProcess::Press(HWND dialog, int id) {
    Command(dialog, id);
    auto end = Clock::now() + std::chrono::seconds(10);
    while (IsWindow(dialog) && IsWindowVisible(dialog) && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void SetupProcess::Settle() {
    // A posted message goes after everything posted before it; its answer
    // comes once those are handled (or a modal loop has taken over).
    for (int round = 0; round < 3; ++round) {
        // One round isn't enough when a handler posts further messages; those are reached in the
        // next round.
        DWORD_PTR ignored = 0;
        PostMessageW(main_, WM_NULL, 0, 0);
        SendMessageTimeoutW(main_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

// Asks the main window to close and returns the program's exit code, or -1 if it had to be ended
// after 10 seconds. Without a main window it just waits for the program to end.
int SetupProcess::Close() {
    if (main_ != nullptr) PostMessageW(main_, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0) {
        TerminateProcess(process_.hProcess, 99);
        WaitForSingleObject(process_.hProcess, 10000);
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<int>(code);
}

std::vector<std::wstring> SetupProcess::Screenshots(const std::wstring& folder, const std::wstring& name) const {
    // The whole screen as the display shows it (blank under a display
    // driver that draws nothing), and each window's controls as text.
    std::vector<std::wstring> written;
    // These metrics give the size of the primary display, whose top left corner is (0,0).
    RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    std::wstring path = folder + L"\\" + name + L".bmp";
    // A path is listed only if its file was written, so the result may hold two paths, one or
    // none.
    if (WriteScreenArea(screen, path)) written.push_back(path);

    std::wstring dump;
    for (HWND window : VisibleWindows()) {
        dump += L"window [" + WindowText(window) + L"] " + ClassOf(window) + L"\r\n";
        // Goes through the direct children alone; controls nested inside another control are not
        // listed.
        for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
            dump += L"  " + std::to_wstring(GetDlgCtrlID(child)) + L" " + ClassOf(child) + L" [" + WindowText(child) +
                    L"]\r\n";
    }
    std::wstring dumpPath = folder + L"\\" + name + L".txt";
    HANDLE out = CreateFileW(dumpPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out != INVALID_HANDLE_VALUE) {
        // The first call measures the UTF-8 text, the second fills a string of that length.
        int length = WideCharToMultiByte(CP_UTF8, 0, dump.c_str(), static_cast<int>(dump.size()), nullptr, 0, nullptr,
                                         nullptr);
        std::string utf8(static_cast<size_t>(length), '\0');
        WideCharToMultiByte(CP_UTF8, 0, dump.c_str(), static_cast<int>(dump.size()), utf8.data(), length, nullptr,
                            nullptr);
        DWORD done = 0;
        WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &done, nullptr);
        CloseHandle(out);
        written.push_back(dumpPath);
    }
    return written;
}

// Waits for a visible window with exactly this caption in any process but the given one, looking
// every 50 ms and at least once. Null means that the time ran out.
HWND WaitForeignWindow(const std::wstring& caption, DWORD exceptProcess, std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    do {
        ForeignSearch search{&caption, exceptProcess, nullptr};
        EnumWindows(MatchForeignWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) return search.found;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < end);
    return nullptr;
}

// EnumChildWindows visits children at every depth, so className may belong to a control nested
// several levels down. The comparison is case-sensitive, and null means no match.
HWND FindDescendant(HWND parent, const std::wstring& className) {
    ClassSearch search{&className, nullptr};
    EnumChildWindows(parent, MatchClass, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<std::wstring> TreeItems(HWND tree) {
    // The item and its text buffer must live in the tree's own process.
    std::vector<std::wstring> texts;
    DWORD pid = 0;
    GetWindowThreadProcessId(tree, &pid);
    // The three rights are those needed to allocate, read and write memory in the tree's process.
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process == nullptr) return texts;
    constexpr int TEXT_CHARS = 260;
    // One block serves both: the item at its start and the text buffer right behind it.
    auto* remote = static_cast<BYTE*>(
        VirtualAllocEx(process, nullptr, sizeof(TVITEMW) + TEXT_CHARS * sizeof(wchar_t), MEM_COMMIT | MEM_RESERVE,
                       PAGE_READWRITE));
    auto* remoteText = reinterpret_cast<wchar_t*>(remote + sizeof(TVITEMW));
    // TVM_GETNEXTITEM takes and returns plain values, so it needs none of the remote memory.
    auto next = [&](HTREEITEM item, UINT relation) {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item), SMTO_ABORTIFHUNG, 5000,
                            &result);
        return reinterpret_cast<HTREEITEM>(result);
    };
    // Depth first: an item, then its children, then its next sibling, which is the order from top
    // to bottom in the tree. Siblings are handled by the loop and children by recursion, so the
    // depth of calls follows the depth of the tree. Being a std::function lets the lambda call
    // itself.
    std::function<void(HTREEITEM)> walk = [&](HTREEITEM item) {
        for (; item != nullptr; item = next(item, TVGN_NEXT)) {
            TVITEMW query{};
            query.mask = TVIF_TEXT;
            query.hItem = item;
            // An address in the tree's process, not in this one.
            query.pszText = remoteText;
            query.cchTextMax = TEXT_CHARS;
            wchar_t text[TEXT_CHARS] = {};
            DWORD_PTR ignored = 0;
            // The item is written afresh each time because the tree writes its answer into the
            // same structure. One character less than the buffer is read back, so the zero at the
            // end of text stays and terminates even a cut text.
            if (WriteProcessMemory(process, remote, &query, sizeof query, nullptr) &&
                SendMessageTimeoutW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG, 5000,
                                    &ignored) &&
                ReadProcessMemory(process, remoteText, text, sizeof text - sizeof(wchar_t), nullptr))
                texts.push_back(text);
            walk(next(item, TVGN_CHILD));
        }
    };
    if (remote != nullptr) {
        walk(next(nullptr, TVGN_ROOT));
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    return texts;
}

// Whether the window's process ended by itself within 10 seconds of WM_CLOSE. False means that it
// had to be ended, or that it could not be opened; the close message is posted in that case too.
bool CloseProcessOf(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // Opened before the message is posted: afterwards the process might be gone already, and its
    // id would lead nowhere.
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    PostMessageW(window, WM_CLOSE, 0, 0);
    if (process == nullptr) return false;
    bool ended = WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
    if (!ended) EndProcess(process);
    CloseHandle(process);
    return ended;
}

// The pixels come from the screen, so whatever covers the window is in the picture as well.
bool WindowPicture(HWND window, const std::wstring& path) {
    RECT area;
    return GetWindowRect(window, &area) && WriteScreenArea(area, path);
}

std::vector<DWORD> ProcessesNamed(const std::wstring& exeName) {
    std::vector<DWORD> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    // szExeFile is the file name without its folder, so exeName must be given the same way.
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (_wcsicmp(entry.szExeFile, exeName.c_str()) == 0) found.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return found;
}

// Remembers which processes of this name exist now, so that the destructor ends just those that
// came later. It has to be made before the test starts anything.
ProcessesReaper::ProcessesReaper(const std::wstring& exeName) : exeName_(exeName), before_(ProcessesNamed(exeName)) {}

ProcessesReaper::~ProcessesReaper() {
    for (DWORD pid : ProcessesNamed(exeName_)) {
        if (std::find(before_.begin(), before_.end(), pid) != before_.end()) continue;
        HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
        // The process may have ended since the list was made.
        if (process == nullptr) continue;
        EndProcess(process);
        CloseHandle(process);
    }
}

// Lists controls that reach outside the client area or overlap one another, one per line; an empty
// string means that none were found. Hidden and empty controls are left out because they cover
// nothing.
std::string LayoutFaults(HWND window) {
    struct Control {
        int id;
        RECT place;
        bool holds;  // a group box or a frame: the controls inside it are its own
    };
    std::vector<Control> controls;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child)) continue;
        RECT place;
        GetWindowRect(child, &place);
        // A RECT is two points in a row, so one call turns both corners from screen into client
        // coordinates, the ones GetClientRect uses below.
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
        if (IsRectEmpty(&place)) continue;
        LONG style = GetWindowLongW(child, GWL_STYLE);
        std::wstring kind = ClassOf(child);
        // The type is a number in the low bits of the style, not a flag, so it is masked out
        // before it is compared.
        bool holds = (kind == L"Button" && (style & BS_TYPEMASK) == BS_GROUPBOX) ||
                     (kind == L"Static" && (style & SS_TYPEMASK) == SS_ETCHEDFRAME);
        controls.push_back(Control{GetDlgCtrlID(child), place, holds});
    }
    auto text = [](const Control& c) {
        char line[96];
        std::snprintf(line, sizeof line, "%d (%ld,%ld)-(%ld,%ld)", c.id, c.place.left, c.place.top, c.place.right,
                      c.place.bottom);
        return std::string(line);
    };
    auto inside = [](const RECT& inner, const RECT& outer) {
        return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
               inner.bottom <= outer.bottom;
    };
    std::string faults;
    RECT client;
    GetClientRect(window, &client);
    for (size_t i = 0; i < controls.size(); ++i) {
        if (!inside(controls[i].place, client)) faults += "clipped: " + text(controls[i]) + "\n";
        // Starting at i + 1 compares each pair once and no control with itself.
        for (size_t j = i + 1; j < controls.size(); ++j) {
            RECT common;
            // Rectangles that merely touch don't intersect: one from 10 to 50 and one from 50 to
            // 90 pass.
            if (!IntersectRect(&common, &controls[i].place, &controls[j].place)) continue;
            // Asked both ways because the group box may come before or after its contents. A
            // control that sticks out of it even partly is still reported.
            if (controls[i].holds && inside(controls[j].place, controls[i].place)) continue;
            if (controls[j].holds && inside(controls[i].place, controls[j].place)) continue;
            faults += "overlap: " + text(controls[i]) + " and " + text(controls[j]) + "\n";
        }
    }
    return faults;
}

// Reports buttons, and with labels set also text labels, that lack an access key or share one.
// Case is ignored, so "&Next" and "Ca&ncel" clash over N.
std::string AccessKeyFaults(HWND window, bool labels) {
    std::string faults;
    std::map<wchar_t, int> owners;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        std::wstring kind = ClassOf(child), text = WindowText(child);
        LONG style = GetWindowLongW(child, GWL_STYLE);
        bool button = _wcsicmp(kind.c_str(), L"Button") == 0 && (style & 0x0F) != BS_GROUPBOX;
        // The types up to SS_RIGHT are plain left, centred and right-aligned text. With
        // SS_NOPREFIX an ampersand is shown as it is and makes no key.
        bool label = labels && _wcsicmp(kind.c_str(), L"Static") == 0 && (style & 0x1F) <= SS_RIGHT && (style & SS_NOPREFIX) == 0;
        if (!IsWindowVisible(child) || (!button && !label) || text.empty() || text == L"...") continue;
        int id = GetDlgCtrlID(child);
        size_t amp = text.find(L'&');
        // An ampersand at the very end has no letter after it, so it counts as no key.
        if (amp == std::wstring::npos || amp + 1 >= text.size()) {
            faults += "control " + std::to_string(id) + " has no access key\n";
            continue;
        }
        wchar_t key = towupper(text[amp + 1]);
        if (owners.count(key) != 0)
            faults += "controls " + std::to_string(owners[key]) + " and " + std::to_string(id) + " share the key " +
                      std::string(1, static_cast<char>(key)) + "\n";
        // The latest control takes over the key: if 1, 2 and 3 share it, the report names 1 and 2,
        // then 2 and 3.
        owners[key] = id;
    }
    return faults;
}

}  // namespace gui

