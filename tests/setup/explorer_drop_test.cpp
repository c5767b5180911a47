// TExplorerDrop on a real edit control of this process: what a drop
// passes on, what it rejects, and the control's own procedure restored.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "ExplorerDrop.h"
#include "files.h"

namespace {

// A drop block as the shell hands it to a window (HDROP).
HDROP MakeDrop(const std::vector<std::wstring>& names) {
    // One extra wchar_t closes the list, after each name's own terminator. For the names "ab" and
    // "c" that makes 20 bytes of header, 2 for the closing zero, 6 and 4 for the names: 32.
    size_t size = sizeof(DROPFILES) + sizeof(wchar_t);
    for (const std::wstring& name : names) size += (name.size() + 1) * sizeof(wchar_t);
    // The loop below writes each name with its terminator but no closing empty name; GMEM_ZEROINIT
    // has already put that zero at the end.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
    header->pFiles = sizeof(DROPFILES);
    header->pt = POINT{7, 9};
    header->fWide = TRUE;
    auto* text = reinterpret_cast<wchar_t*>(reinterpret_cast<BYTE*>(header) + sizeof(DROPFILES));
    for (const std::wstring& name : names) {
        wcscpy(text, name.c_str());
        text += name.size() + 1;
    }
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

// What the callbacks reported. count starts at -1, so a 0 in it proves that OnDropped ran and
// passed on nothing.
struct Recorded {
    int begins = 0;
    std::vector<std::wstring> dropped;
    int count = -1, x = 0, y = 0;
    std::vector<std::wstring> rejected;
};

class ExplorerDropOnAnEdit : public ::testing::Test {
protected:
    void SetUp() override {
        // The result is ignored because the parent may be there already; if it can't be made,
        // FreshFolder throws.
        CreateDirectoryW(L"D:\\unit", nullptr);
        folder_ = files::FreshFolder(L"D:\\unit\\drop");
        file_ = folder_ + L"\\a file.img";
        files::WriteBytes(file_, "x");
        edit_ = CreateWindowExW(0, L"EDIT", L"", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(edit_, nullptr);
        // Read before a TExplorerDrop is attached, as the value the control must have again
        // afterwards.
        editProc_ = GetWindowLongPtrW(edit_, GWLP_WNDPROC);
    }
    void TearDown() override {
        if (edit_ != nullptr) DestroyWindow(edit_);
    }
    // The callbacks hold seen by reference, so it has to live as long as drops can reach the
    // control. They are set before the control is attached, so that the first drop already finds
    // them.
    void Attach(TExplorerDrop& drop, Recorded& seen) {
        drop.OnBeginDrop = [&](TExplorerDrop&) { ++seen.begins; };
        drop.OnDropped = [&](TExplorerDrop&, const std::vector<std::wstring>& files, int count, int x, int y) {
            seen.dropped = files;
            seen.count = count;
            seen.x = x;
            seen.y = y;
        };
        drop.OnFolderNotAllowed = [&](TExplorerDrop&, const std::wstring& name) { seen.rejected.push_back(name); };
        drop.SetDestinationControl(edit_);
    }
    std::wstring folder_, file_;
    HWND edit_ = nullptr;
    LONG_PTR editProc_ = 0;
};

TEST_F(ExplorerDropOnAnEdit, FolderWithoutAllowFoldersIsRejectedAndDroppedStillFires) {
    TExplorerDrop drop;
    Recorded seen;
    Attach(drop, seen);
    EXPECT_TRUE(drop.Enabled());
    EXPECT_NE(GetWindowLongPtrW(edit_, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
    // SendMessageW returns after the control's procedure has run, so the callbacks are done before
    // the checks.
    SendMessageW(edit_, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({folder_})), 0);
    EXPECT_EQ(seen.begins, 1);
    EXPECT_EQ(seen.rejected, std::vector<std::wstring>{folder_});
    EXPECT_EQ(seen.count, 0);
    EXPECT_EQ(drop.LastCount(), 0);
}

TEST_F(ExplorerDropOnAnEdit, FilesAndFoldersInOrderWithTheDropPoint) {
    TExplorerDrop drop;
    drop.AllowFolders = true;
    Recorded seen;
    Attach(drop, seen);
    // The name has 154 characters and the whole path 12 + 1 + 154 = 167, still below MAX_PATH.
    std::wstring longName = folder_ + L"\\" + std::wstring(150, L'L') + L".img";
    files::WriteBytes(longName, "y");
    SendMessageW(edit_, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({file_, folder_, longName})), 0);
    EXPECT_EQ(seen.dropped, (std::vector<std::wstring>{file_, folder_, longName}));
    EXPECT_EQ(seen.count, 3);
    // The point that MakeDrop puts in each block.
    EXPECT_EQ(seen.x, 7);
    EXPECT_EQ(seen.y, 9);
    EXPECT_TRUE(seen.rejected.empty());
}

TEST_F(ExplorerDropOnAnEdit, OtherMessagesReachTheControl) {
    TExplorerDrop drop;
    Recorded seen;
    Attach(drop, seen);
    // Setting and reading the text go through the window procedure as WM_SETTEXT and WM_GETTEXT; a
    // replaced procedure that swallowed them would leave the text empty.
    SetWindowTextW(edit_, L"still an edit");
    wchar_t text[32] = {};
    GetWindowTextW(edit_, text, 32);
    EXPECT_STREQ(text, L"still an edit");
}

TEST_F(ExplorerDropOnAnEdit, TheControlsOwnProcedureComesBack) {
    {
        // The inner scope ends drop's life before the procedure is compared.
        TExplorerDrop drop;
        Recorded seen;
        Attach(drop, seen);
        EXPECT_NE(GetWindowLongPtrW(edit_, GWLP_WNDPROC), editProc_);
    }
    EXPECT_EQ(GetWindowLongPtrW(edit_, GWLP_WNDPROC), editProc_) << "destroyed: the edit's procedure is back";
    TExplorerDrop drop;
    Recorded seen;
    Attach(drop, seen);
    drop.SetDestinationControl(nullptr);
    EXPECT_EQ(GetWindowLongPtrW(edit_, GWLP_WNDPROC), editProc_) << "set to none: back as well";
    EXPECT_FALSE(drop.Enabled());
    EXPECT_EQ(GetWindowLongPtrW(edit_, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
}

TEST(ExplorerDropAlone, EnabledWithoutADestinationHasNoEffect) {
    TExplorerDrop drop;
    drop.SetEnabled(true);
    EXPECT_FALSE(drop.Enabled());
}

}  // namespace
