// The setup program in the language of the Windows it runs on, driven as a
// person would: on an English Windows (code page 1252) every window,
// message and the help file are English and an install with the defaults
// succeeds; on a Chinese one the texts are exactly the Chinese ones. The
// session names its language in QUORVEX_EXPECT_LANGUAGE ("en" or "zh");
// the same tests run in both, against the table of that language.
#include "gui_fixture.h"

namespace {

using namespace setup_gui;

// What a user reads in one language.
struct LanguageTexts {
    std::wstring code;  // as QUORVEX_LANGUAGE takes it
    UINT ansiCodePage;  // of the session that speaks it
    std::vector<std::pair<int, std::wstring>> mainControls;
    std::wstring defaultMenuText;
    std::wstring infoCaption;
    std::wstring resultCaption;
    std::wstring resultLabelD, resultLabel1, resultHeading;
    std::wstring installOk, restartQuestion;
    std::wstring missingBefore, missingAfter;  // around the path of a missing file
    std::wstring helpFile;                     // beside the program
    std::wstring editorCaption, aboutCaption, aboutAuthor;
    std::wstring helpTitle;                  // the help viewer's caption
    std::vector<std::wstring> helpContents;  // its contents, in order
    std::wstring diskBefore, diskAfter;      // the result view's line around a hard-disk image's path
    std::wstring oddSizeRefused;             // the refusal of dropped.img, 1,000,000 bytes, after its path
};

const LanguageTexts CHINESE = {
    L"zh",
    936,
    {{IDC_EMBLEM_GROUP, L"＝^0^＝"},
     {IDC_STAY_ON_TOP, L"程序在最前方(&P)"},
     {IDC_START_GROUP, L"启动设置"},
     {IDC_LABEL_IMAGE, L"映象文件(&I)："},
     {IDC_LABEL_TEXT, L"显示文本(&T)："},
     {IDC_FILES_GROUP, L"文件位置"},
     {IDC_LABEL_BOOTINI, L"配置文件(&B)："},
     {IDC_LABEL_SAVE, L"保存路径(&S)："},
     {IDC_OPEN_EDITOR, L"编辑(&D)"},
     {IDC_APPLY_BUTTON, L"应用(&O)"},
     {IDC_EXIT_BUTTON, L"退出(&E)"},
     {IDC_HELP_BUTTON, L"帮助(&H)"},
     {IDC_ABOUT_BUTTON, L"关于(&A)"}},
    L"由Quorvex启动",
    L"＝^0^＝",
    L"执行结果",
    L"映象文件在硬盘上的位置：",
    L"引导文件所在的路径：",
    L"执行返回结果：",
    L"设置成功",
    L"为了使相关设置生效，必须重新启动系统。确定现在要重启系统么？",
    L"文件[",
    L"]不存在",
    L"Quorvex.chm",
    L"启动文件编辑器",
    L"关于Quorvex设置程序",
    L"作者：DORVAN",
    L"Quorvex 帮助",
    {L"Quorvex 是什么", L"安装步骤", L"启动菜单中的一行", L"执行返回结果的含义", L"错误信息及处理办法", L"删除安装",
     L"使用限制"},
    L"已安装硬盘映象[",
    L"]，启动时它是驱动器 C:（BIOS 驱动器 80h）。",
    L"]不是标准的启动映象文件：它有 1,000,000 字节，既不是软盘映象的大小，也不在 1 MB 到 1 GB 之间。Quorvex 能启动 "
    L"360 KB、720 KB、1.2 MB、1.44 MB、1.68 MB、1.72 MB 或 2.88 MB 的软盘映象；1 MB 到 1 GB、大小为 512 字节扇区整数倍、"
    L"有主引导记录且分区都在文件之内的硬盘映象；以及以软盘或硬盘模拟启动的可启动光盘映象（.iso）。",
};

const LanguageTexts ENGLISH = {
    L"en",
    1252,
    {{IDC_EMBLEM_GROUP, L"=^0^="},
     {IDC_STAY_ON_TOP, L"Stay on to&p"},
     {IDC_START_GROUP, L"Boot menu"},
     {IDC_LABEL_IMAGE, L"I&mage file:"},
     {IDC_LABEL_TEXT, L"Menu &text:"},
     {IDC_FILES_GROUP, L"Files"},
     {IDC_LABEL_BOOTINI, L"&Boot file:"},
     {IDC_LABEL_SAVE, L"&Save to:"},
     {IDC_OPEN_EDITOR, L"E&dit"},
     {IDC_APPLY_BUTTON, L"&Install"},
     {IDC_EXIT_BUTTON, L"E&xit"},
     {IDC_HELP_BUTTON, L"&Help"},
     {IDC_ABOUT_BUTTON, L"&About"}},
    L"Start from Quorvex",
    L"=^0^=",
    L"Result",
    L"Image on the hard disk: ",
    L"Boot record file: ",
    L"Configurator output:",
    L"Installed successfully",
    L"Windows must restart for the new boot menu entry to take effect. Restart now?",
    L"The file [",
    L"] does not exist",
    L"Quorvex-en.chm",
    L"Boot File Editor",
    L"About Quorvex Setup",
    L"Author: DORVAN",
    L"Quorvex Help",
    {L"What Quorvex is", L"Installing", L"The boot menu entry", L"Reading the result window",
     L"Messages and what to do", L"Removing an install", L"Limits"},
    L"The hard-disk image [",
    L"] was installed; it starts as drive C: (BIOS drive 80h).",
    L"] is not a standard boot image: it is 1,000,000 bytes, neither the size of a floppy image nor 1 MB to 1 GB. "
    L"Quorvex starts floppy images of 360 KB, 720 KB, 1.2 MB, 1.44 MB, 1.68 MB, 1.72 MB or 2.88 MB; hard-disk images "
    L"of 1 MB to 1 GB in whole 512-byte sectors, with a master boot record whose partitions lie within the file; and "
    L"bootable CD images (.iso) with floppy or hard-disk emulation.",
};

// The session's language, as the run names it.
const LanguageTexts& SessionTexts() {
    wchar_t code[8] = {};
    GetEnvironmentVariableW(L"QUORVEX_EXPECT_LANGUAGE", code, 8);
    return std::wstring(code) == L"zh" ? CHINESE : ENGLISH;
}
const LanguageTexts& OtherTexts() { return &SessionTexts() == &CHINESE ? ENGLISH : CHINESE; }

std::vector<std::string> Utf8All(const std::vector<std::wstring>& texts) {
    std::vector<std::string> out;
    for (const std::wstring& text : texts) out.push_back(files::Utf8(text));
    return out;
}

class Language : public SetupGui {
protected:
    void SetUp() override {
        SetupGui::SetUp();
        texts_ = &SessionTexts();
        // The table must be the session's: a Chinese table read on an
        // English session (or the reverse) would prove nothing.
        ASSERT_EQ(GetACP(), texts_->ansiCodePage) << "the session is not the language it names";
    }

    void ExpectMainTexts(const LanguageTexts& texts) {
        for (const auto& [id, text] : texts.mainControls)
            EXPECT_EQ(files::Utf8(gui::WindowText(GetDlgItem(app_->Main(), id))), files::Utf8(text)) << "control " << id;
        EXPECT_EQ(files::Utf8(gui::WindowText(app_->Main())), "Quorvex");
    }

    const LanguageTexts* texts_ = nullptr;
};

// The main window reads in the session's language, its default menu text
// is that language's, and the texts fit: no control over another or
// outside the window (a picture of it goes to QUORVEX_PICTURES).
TEST_F(Language, MainWindowSpeaksTheSystemsLanguage) {
    files::WriteBytes(BOOT_INI_ON_D, XP_BOOT_INI);
    Start();
    ExpectNoBox();
    ExpectMainTexts(*texts_);
    EXPECT_EQ(files::Utf8(app_->Field(IDC_MENU_TEXT)), files::Utf8(texts_->defaultMenuText));
    EXPECT_EQ(files::Utf8(app_->Field(IDC_BOOT_FILE)), "D:\\BOOT.ini");
    EXPECT_EQ(files::Utf8(app_->Field(IDC_SAVE_FOLDER)), "D:\\BOOT");
    EXPECT_EQ(gui::LayoutFaults(app_->Main()), "");
    EXPECT_EQ(gui::AccessKeyFaults(app_->Main()), "");
    Picture(L"main-window", app_->Main());
}

// A user who changes nothing but the image: the install with the stand-in
// configurator succeeds, the result view, the success box and the restart
// question speak the session's language, and BOOT.ini's new line carries
// the default menu text in the ANSI code page.
TEST_F(Language, InstallWithTheDefaultsSucceeds) {
    const std::wstring saveFolder = L"D:\\BOOT";
    files::RemoveTree(saveFolder);
    files::WriteBytes(BOOT_INI_ON_D, XP_BOOT_INI);
    files::MakeFile(work_ + L"\\dos.img", SIZE_1440);
    const std::wstring log = work_ + L"\\shutdown.log";
    Start({}, {{L"QUORVEX_SHUTDOWN_LOG", log}}, STANDIN_SETUP);
    ExpectNoBox();
    ASSERT_EQ(app_->Field(IDC_BOOT_FILE), BOOT_INI_ON_D);
    ASSERT_EQ(app_->Field(IDC_SAVE_FOLDER), saveFolder);
    app_->Drop(IDC_IMAGE_FILE, {work_ + L"\\dos.img"});
    ASSERT_TRUE(Eventually([&] { return app_->Field(IDC_IMAGE_FILE) == work_ + L"\\dos.img"; }));

    app_->Click(IDC_APPLY_BUTTON);
    HWND result = app_->WaitDialog(texts_->resultCaption, 60s);
    ASSERT_NE(result, nullptr) << "no result window captioned " << files::Utf8(texts_->resultCaption);
    std::wstring memo = gui::WindowText(GetDlgItem(result, IDC_RESULT_OUTPUT));
    EXPECT_EQ(gui::LayoutFaults(result), "");
    app_->Press(result, IDOK);
    std::wstring shortBase = files::ShortName(saveFolder + L"\\dos.img");
    shortBase = shortBase.substr(0, shortBase.size() - 4);
    EXPECT_NE(memo.find(texts_->resultLabelD + L"(hd0,0)\r\n\r\n" + texts_->resultLabel1 + shortBase + L".bin"),
              std::wstring::npos)
        << files::Utf8(memo);
    EXPECT_NE(memo.find(texts_->resultHeading + L"\r\nstage1(63)"), std::wstring::npos) << files::Utf8(memo);

    ExpectBox(texts_->installOk, texts_->infoCaption);
    gui::Box question = app_->WaitBox();
    ASSERT_TRUE(question) << "no restart question";
    EXPECT_EQ(files::Utf8(question.text), files::Utf8(texts_->restartQuestion));
    EXPECT_EQ(files::Utf8(question.caption), files::Utf8(texts_->infoCaption));
    app_->Press(question.window, IDNO);
    ExpectNoBox();
    EXPECT_FALSE(files::Exists(log)) << "No must not restart";

    // The line as the NT boot loader reads it: the text in the ANSI code
    // page (the English one is plain ASCII, whatever the page).
    int size = WideCharToMultiByte(CP_ACP, 0, texts_->defaultMenuText.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_ACP, 0, texts_->defaultMenuText.c_str(), -1, ansi.data(), size, nullptr, nullptr);
    std::string bootIni = files::ReadBytes(BOOT_INI_ON_D);
    EXPECT_NE(bootIni.find("\r\n" + files::Utf8(files::ShortName(shortBase + L".bin")) + "=\"" + ansi + "\"\r\n"),
              std::string::npos)
        << bootIni;
    files::RemoveTree(saveFolder);
}

// A file of no image's size is refused, and a hard-disk image installs
// with its line above the result, both in the session's language.
TEST_F(Language, HardDiskImageAndRefusalSpeakIt) {
    const std::wstring saveFolder = work_ + L"\\save", odd = work_ + L"\\dropped.img", disk = work_ + L"\\disk.img";
    files::WriteBytes(work_ + L"\\boot.ini", XP_BOOT_INI);
    files::MakeFile(odd, 1000000);
    files::WriteBytes(disk, DiskBytes(4 << 20, 1, (4 << 20) / 512 - 1));
    Start({}, {{L"QUORVEX_SHUTDOWN_LOG", work_ + L"\\shutdown.log"}}, STANDIN_SETUP);
    app_->Drop(IDC_IMAGE_FILE, {odd});
    ExpectBox(texts_->missingBefore + odd + texts_->oddSizeRefused, CAPTION_ERROR);  // "The file [" too
    app_->Drop(IDC_IMAGE_FILE, {disk});
    ExpectNoBox();
    app_->SetField(IDC_BOOT_FILE, work_ + L"\\boot.ini");
    app_->SetField(IDC_SAVE_FOLDER, saveFolder);
    app_->Click(IDC_APPLY_BUTTON);
    HWND result = app_->WaitDialog(texts_->resultCaption, 60s);
    ASSERT_NE(result, nullptr) << "no result window captioned " << files::Utf8(texts_->resultCaption);
    std::wstring memo = gui::WindowText(GetDlgItem(result, IDC_RESULT_OUTPUT));
    app_->Press(result, IDOK);
    EXPECT_EQ(memo.find(texts_->diskBefore + disk + texts_->diskAfter + L"\r\n\r\n"), 0u) << files::Utf8(memo);
    ExpectBox(texts_->installOk, texts_->infoCaption);
    gui::Box question = app_->WaitBox();
    ASSERT_TRUE(question) << "no restart question";
    app_->Press(question.window, IDNO);
}

// Help opens the help file of the session's language when both lie beside
// the program, and names that one when it is missing.
TEST_F(Language, HelpOpensTheLanguagesHelpFile) {
    std::wstring program = SetupCopy();
    files::WriteBytes(work_ + L"\\" + OtherTexts().helpFile, "ITSF");
    Start({}, {}, program);
    app_->Click(IDC_HELP_BUTTON);
    ExpectBox(texts_->missingBefore + work_ + L"\\" + texts_->helpFile + texts_->missingAfter, CAPTION_ERROR);

    files::WriteBytes(work_ + L"\\" + texts_->helpFile, "ITSF");
    std::wstring record = work_ + L"\\opened.txt";
    FileTypeStandIn viewer(L".chm", record);
    app_->Click(IDC_HELP_BUTTON);
    ASSERT_TRUE(Eventually([&] { return files::Exists(record); }, 10s)) << "no help file was opened";
    ExpectNoBox();
    std::string opened = files::ReadBytes(record);
    EXPECT_NE(opened.find(files::Utf8(texts_->helpFile)), std::string::npos) << opened;
}

// The build's help file of the session's language, beside the program,
// opens in the help viewer: its window carries the file's title and its
// contents list the file's pages (the viewer decodes them in the file's
// own code page). Wine has no HTML engine here: the page stays blank.
TEST_F(Language, HelpButtonOpensTheHelpInTheViewer) {
    std::wstring help = SETUP.substr(0, SETUP.rfind(L'\\') + 1) + texts_->helpFile;
    ASSERT_TRUE(files::Exists(help)) << "the build did not place " << files::Utf8(help) << " beside the program";
    Start();
    app_->Click(IDC_HELP_BUTTON);
    HWND viewer = gui::WaitForeignWindow(texts_->helpTitle, app_->Id(), 30s);
    ASSERT_NE(viewer, nullptr) << "no help viewer window titled " << files::Utf8(texts_->helpTitle);
    ExpectNoBox();
    HWND tree = nullptr;
    Eventually([&] { return (tree = gui::FindDescendant(viewer, L"SysTreeView32")) != nullptr; }, 10s);
    ASSERT_NE(tree, nullptr) << "the viewer shows no contents";
    std::vector<std::wstring> items;
    Eventually([&] { return (items = gui::TreeItems(tree)).size() >= texts_->helpContents.size(); }, 10s);
    EXPECT_EQ(Utf8All(items), Utf8All(texts_->helpContents));
    Picture(L"help", viewer);
    EXPECT_TRUE(gui::CloseProcessOf(viewer)) << "the help viewer did not end when closed";
}

// The editor (its caption) and the about box (caption and labels) come in
// the session's language too. (Wine keeps a menu inside its process, so
// the editor's menu bar is checked in the unit tests and seen in its
// picture.)
TEST_F(Language, EditorAndAboutBoxSpeakIt) {
    files::WriteBytes(work_ + L"\\boot.ini", XP_BOOT_INI);
    Start();
    app_->SetField(IDC_BOOT_FILE, work_ + L"\\boot.ini");

    app_->Click(IDC_OPEN_EDITOR);
    HWND editor = app_->WaitDialog(texts_->editorCaption, 30s);
    ASSERT_NE(editor, nullptr) << "no editor captioned " << files::Utf8(texts_->editorCaption);
    Picture(L"editor", editor);
    app_->Command(editor, CMD_EDIT_EXIT);
    ASSERT_TRUE(Eventually([&] { return !IsWindow(editor); }));

    app_->Click(IDC_ABOUT_BUTTON);
    HWND about = app_->WaitDialog(texts_->aboutCaption);
    ASSERT_NE(about, nullptr) << "no about box captioned " << files::Utf8(texts_->aboutCaption);
    EXPECT_EQ(files::Utf8(gui::WindowText(GetDlgItem(about, IDC_ABOUT_AUTHOR))), files::Utf8(texts_->aboutAuthor));
    Picture(L"about", about);
    app_->Press(about, IDCANCEL);
}

// QUORVEX_LANGUAGE forces the other language. The default menu text is
// the English one whenever the chosen language's cannot be written in the
// ANSI code page: Chinese forced on an English Windows (1252) keeps
// "Start from Quorvex", so that an install with the defaults still works.
TEST_F(Language, TheSwitchForcesTheOtherLanguage) {
    const LanguageTexts& other = OtherTexts();
    Start({}, {{L"QUORVEX_LANGUAGE", other.code}});
    ExpectNoBox();
    ExpectMainTexts(other);
    EXPECT_EQ(files::Utf8(app_->Field(IDC_MENU_TEXT)), files::Utf8(ENGLISH.defaultMenuText));
}

}  // namespace
