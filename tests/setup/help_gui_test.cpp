// The Help button as a person presses it, under Wine: with the build's real
// help file beside the program the help viewer opens it (its window, its
// contents read back from the viewer itself), and without one the
// missing-file box names the path looked for.
#include "gui_fixture.h"

namespace {

using namespace setup_gui;

// The help file's title (its window caption) and the pages of its contents
// in order, the first being the default topic.
const std::wstring HELP_TITLE = L"Quorvex 帮助";
const std::vector<std::wstring> CONTENTS = {
    L"Quorvex 是什么", L"安装步骤",   L"启动菜单中的一行", L"执行返回结果的含义",
    L"错误信息及处理办法", L"删除安装", L"使用限制",
};

std::vector<std::string> Utf8All(const std::vector<std::wstring>& texts) {
    std::vector<std::string> out;
    for (const std::wstring& text : texts) out.push_back(files::Utf8(text));
    return out;
}

// The viewer shows the file's own window with the default topic's title
// first in its contents: the file was found, read and decoded (the
// contents are in code page 936). Wine runs without its HTML engine here,
// so the page body stays blank; the window, its caption and its contents
// tree are the viewer's own.
TEST_F(SetupGui, HelpButtonOpensTheHelpFileInTheViewer) {
    std::wstring help = SETUP.substr(0, SETUP.size() - 4) + L".chm";
    ASSERT_TRUE(files::Exists(help)) << "the build did not place " << files::Utf8(help) << " beside the program";
    Start();
    app_->Click(IDC_HELP_BUTTON);
    HWND viewer = gui::WaitForeignWindow(HELP_TITLE, app_->Id(), 30s);
    ASSERT_NE(viewer, nullptr) << "no help viewer window titled " << files::Utf8(HELP_TITLE);
    ExpectNoBox();
    HWND tree = nullptr;
    Eventually([&] { return (tree = gui::FindDescendant(viewer, L"SysTreeView32")) != nullptr; }, 10s);
    ASSERT_NE(tree, nullptr) << "the viewer shows no contents";
    std::vector<std::wstring> items;
    Eventually([&] { return (items = gui::TreeItems(tree)).size() >= CONTENTS.size(); }, 10s);
    EXPECT_EQ(Utf8All(items), Utf8All(CONTENTS));
    Picture(L"help", viewer);
    EXPECT_TRUE(gui::CloseProcessOf(viewer)) << "the help viewer did not end when closed";
    EXPECT_TRUE(app_->Running()) << "the setup program ended with the viewer";
}

// A program renamed as a browser saves a second download finds the help
// file beside it under its shipped name.
TEST_F(SetupGui, RenamedProgramFindsTheShippedHelpFile) {
    std::wstring program = work_ + L"\\Quorvex (1).exe";
    ASSERT_TRUE(CopyFileW(SETUP.c_str(), program.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((SETUP.substr(0, SETUP.size() - 4) + L".chm").c_str(), (work_ + L"\\Quorvex.chm").c_str(), FALSE));
    Start({}, {}, program);
    app_->Click(IDC_HELP_BUTTON);
    HWND viewer = gui::WaitForeignWindow(HELP_TITLE, app_->Id(), 30s);
    ASSERT_NE(viewer, nullptr) << "no help viewer for the renamed program";
    ExpectNoBox();
    EXPECT_TRUE(gui::CloseProcessOf(viewer));
}

// Without a help file beside the program the button says which file is
// missing, opens nothing, and the window stays usable.
TEST_F(SetupGui, HelpButtonWithoutTheHelpFileNamesIt) {
    Start({}, {}, SetupCopy());
    for (int press = 0; press < 2; ++press) {
        app_->Click(IDC_HELP_BUTTON);
        ExpectBox(L"文件[" + work_ + L"\\Quorvex.chm]不存在", CAPTION_ERROR);
    }
    EXPECT_EQ(gui::WaitForeignWindow(HELP_TITLE, app_->Id(), 2s), nullptr) << "a help viewer opened";
    EXPECT_TRUE(app_->Running());
}

}  // namespace
