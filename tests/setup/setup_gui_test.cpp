// The setup program driven as a person would drive it, under Wine with a
// Chinese locale: start-up, field setters and drops, Apply's checks, and
// the install with the real configurator (which cannot read a disk there)
// and with a stand-in that reports success.
#include <cwctype>

#include "gui_fixture.h"

namespace {

using namespace setup_gui;

// ---- start-up ------------------------------------------------------------

struct StartCase {
    const char* name;
    bool bootIniOnD;
    std::vector<std::wstring> arguments;
    std::wstring fields[4];  // FlatEdit1 to FlatEdit4
    bool helpMissingBox;
};

class StartUp : public SetupGui, public ::testing::WithParamInterface<StartCase> {};

// The program runs as a copy in a folder without a help file: a prefill
// opens the help, and its absence must show as the missing-file box (the
// build's own folder holds the real help file).
TEST_P(StartUp, FillsTheFields) {
    const StartCase& c = GetParam();
    if (c.bootIniOnD) files::WriteBytes(BOOT_INI_ON_D, XP_BOOT_INI);
    Start(c.arguments, {}, SetupCopy());
    if (c.helpMissingBox) {
        ExpectBox(L"文件[" + work_ + L"\\Quorvex.chm]不存在", CAPTION_ERROR);
    } else {
        ExpectNoBox();
    }
    const int ids[] = {IDC_IMAGE_FILE, IDC_MENU_TEXT, IDC_BOOT_FILE, IDC_SAVE_FOLDER};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(files::Utf8(app_->Field(ids[i])), files::Utf8(c.fields[i])) << "field " << i + 1;
    EXPECT_EQ(files::Utf8(gui::WindowText(app_->Main())), "Quorvex");
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartUp,
    ::testing::Values(
        StartCase{"boot_ini_on_d", true, {}, {L"", L"由Quorvex启动", L"D:\\BOOT.ini", L"D:\\BOOT"}, false},
        StartCase{"no_boot_ini", false, {}, {L"", L"由Quorvex启动", L"", L"BOOT"}, false},
        StartCase{"one_parameter", true, {L"x.img"}, {L"x.img", L"由Quorvex启动", L"D:\\BOOT.ini", L"D:\\BOOT"}, true},
        StartCase{"four_parameters",
                  false,
                  {L"a.img", L"菜单 文字", L"E:\\boot.ini", L"E:\\save", L"ignored"},
                  {L"a.img", L"菜单 文字", L"E:\\boot.ini", L"E:\\save"},
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// The main window's own texts as a Chinese Windows shows them: the
// resources' labels, group and button texts reach the controls unchanged
// (a picture of the window goes to QUORVEX_PICTURES).
TEST_F(SetupGui, MainWindowShowsItsChineseTexts) {
    Start();
    ExpectNoBox();
    const std::pair<int, const char*> texts[] = {
        {IDC_EMBLEM_GROUP, "＝^0^＝"},      {IDC_STAY_ON_TOP, "程序在最前方(&P)"}, {IDC_START_GROUP, "启动设置"},
        {IDC_LABEL_IMAGE, "映象文件(&I)："},   {IDC_LABEL_TEXT, "显示文本(&T)："},      {IDC_FILES_GROUP, "文件位置"},
        {IDC_LABEL_BOOTINI, "配置文件(&B)："}, {IDC_LABEL_SAVE, "保存路径(&S)："},      {IDC_OPEN_EDITOR, "编辑(&D)"},
        {IDC_APPLY_BUTTON, "应用(&O)"},     {IDC_EXIT_BUTTON, "退出(&E)"},       {IDC_HELP_BUTTON, "帮助(&H)"},
        {IDC_ABOUT_BUTTON, "关于(&A)"}};
    for (const auto& [id, text] : texts)
        EXPECT_EQ(files::Utf8(gui::WindowText(GetDlgItem(app_->Main(), id))), text) << "control " << id;
    EXPECT_EQ(gui::AccessKeyFaults(app_->Main()), "");
    Picture(L"main-window");
}

// The help file beside the program opens after a prefill, through the
// shell, without an error box.
TEST_F(SetupGui, HelpFileBesideTheProgramOpensAfterAPrefill) {
    std::wstring program = SetupCopy();
    files::WriteBytes(work_ + L"\\Quorvex.chm", "ITSF");
    std::wstring record = work_ + L"\\opened.txt";
    FileTypeStandIn viewer(L".chm", record);
    Start({L"x.img"}, {}, program);
    ExpectNoBox();
    EXPECT_EQ(files::Utf8(app_->Field(IDC_IMAGE_FILE)), "x.img");
    EXPECT_TRUE(Eventually([&] { return files::Exists(record); }, 10s)) << "the help file was not opened";
    EXPECT_EQ(files::ReadBytes(record), files::Utf8(work_ + L"\\Quorvex.chm"));
}

// The system menu's switches: stay on top and translucency, each twice.
// (Wine's SetWindowPos keeps no WS_EX_TOPMOST to read back: for stay on
// top the check box shows the state.)
TEST_F(SetupGui, SystemMenuSwitchesStayOnTopAndTranslucency) {
    Start();
    auto exStyle = [&] { return GetWindowLongPtrW(app_->Main(), GWL_EXSTYLE); };
    auto post = [&](WPARAM command) {
        PostMessageW(app_->Main(), WM_SYSCOMMAND, command, 0);
        app_->Settle();
    };
    post(CMD_STAY_ON_TOP);
    EXPECT_EQ(SendMessageW(app_->Control(IDC_STAY_ON_TOP), BM_GETCHECK, 0, 0), BST_CHECKED);
    post(CMD_STAY_ON_TOP);
    EXPECT_EQ(SendMessageW(app_->Control(IDC_STAY_ON_TOP), BM_GETCHECK, 0, 0), BST_UNCHECKED);

    post(CMD_TRANSLUCENT);
    EXPECT_TRUE(Eventually([&] { return (exStyle() & WS_EX_LAYERED) != 0; }));
    BYTE alpha = 0;
    DWORD flags = 0;
    if (GetLayeredWindowAttributes(app_->Main(), nullptr, &alpha, &flags)) {
        EXPECT_EQ(alpha, 210);
        EXPECT_NE(flags & LWA_ALPHA, 0u);
    }
    post(CMD_TRANSLUCENT);
    EXPECT_TRUE(Eventually([&] { return (exStyle() & WS_EX_LAYERED) == 0; })) << "twice: full opacity again";
    ExpectNoBox();
}

// A wider window stretches the fields; their buttons keep to the right.
TEST_F(SetupGui, FieldsStretchWithTheWindow) {
    Start();
    auto placeOf = [&](int id) {
        RECT place;
        GetWindowRect(app_->Control(id), &place);
        return place;
    };
    RECT frame, edit = placeOf(IDC_IMAGE_FILE), picker = placeOf(IDC_PICK_IMAGE), apply = placeOf(IDC_APPLY_BUTTON);
    GetWindowRect(app_->Main(), &frame);
    SetWindowPos(app_->Main(), nullptr, 0, 0, frame.right - frame.left + 100, frame.bottom - frame.top + 40,
                 SWP_NOMOVE | SWP_NOZORDER);
    ASSERT_TRUE(Eventually([&] { return placeOf(IDC_IMAGE_FILE).right - edit.right == 100; }));
    EXPECT_EQ(placeOf(IDC_IMAGE_FILE).left - frame.left, edit.left - frame.left);
    EXPECT_EQ(placeOf(IDC_PICK_IMAGE).left - picker.left, 100);
    EXPECT_EQ(placeOf(IDC_APPLY_BUTTON).left - apply.left, 100);
    EXPECT_EQ(placeOf(IDC_APPLY_BUTTON).top - apply.top, 40);
}

// The smallest size the user can drag the window to (its minimum tracking
// size) shows every control whole, none over another; so does its first.
TEST_F(SetupGui, SmallestSizeHidesAndOverlapsNothing) {
    Start();
    EXPECT_EQ(gui::LayoutFaults(app_->Main()), "") << "as it opens";
    RECT opened;
    GetWindowRect(app_->Main(), &opened);
    MINMAXINFO limits{};
    SendMessageW(app_->Main(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    const POINT smallest = limits.ptMinTrackSize;
    ASSERT_GT(smallest.x, 0);
    ASSERT_GT(smallest.y, 0);
    EXPECT_LE(smallest.x, opened.right - opened.left);
    EXPECT_LE(smallest.y, opened.bottom - opened.top);
    // Larger first, then down to the smallest: the controls follow both ways.
    SetWindowPos(app_->Main(), nullptr, 0, 0, smallest.x + 80, smallest.y + 60, SWP_NOMOVE | SWP_NOZORDER);
    app_->Settle();
    EXPECT_EQ(gui::LayoutFaults(app_->Main()), "") << "larger";
    SetWindowPos(app_->Main(), nullptr, 0, 0, smallest.x, smallest.y, SWP_NOMOVE | SWP_NOZORDER);
    app_->Settle();
    EXPECT_EQ(gui::LayoutFaults(app_->Main()), "") << "at " << smallest.x << " x " << smallest.y;
}

// Enter in a field installs nothing.
TEST_F(SetupGui, EnterInAFieldStartsNoInstall) {
    files::MakeFile(work_ + L"\\a.img", SIZE_1440);
    files::WriteBytes(work_ + L"\\boot.ini", XP_BOOT_INI);
    Start();
    app_->SetField(IDC_IMAGE_FILE, work_ + L"\\a.img");
    app_->SetField(IDC_BOOT_FILE, work_ + L"\\boot.ini");
    app_->SetField(IDC_SAVE_FOLDER, work_ + L"\\save");
    SetForegroundWindow(app_->Main());
    PostMessageW(app_->Control(IDC_IMAGE_FILE), WM_KEYDOWN, VK_RETURN, 0);
    PostMessageW(app_->Control(IDC_IMAGE_FILE), WM_KEYUP, VK_RETURN, 0);
    ExpectNoBox();
    EXPECT_FALSE(files::Exists(work_ + L"\\save"));
}

// ---- setters and drops ---------------------------------------------------

struct DropCase {
    const char* name;
    int field;
    long size;           // of the dropped file; 0: a folder is dropped
    bool expectTaken;    // the field takes the name (or its folder)
    bool folderOfFile;   // the field shows the file's folder
    std::wstring refused;   // the refusal's cause (NotAnImage); "" when taken
    bool longName = false;  // a name of more than 127 characters
};

class Drops : public SetupGui, public ::testing::WithParamInterface<DropCase> {};

TEST_P(Drops, TestTheDroppedName) {
    const DropCase& c = GetParam();
    std::wstring name = work_ + (c.size > 0 ? L"\\dropped file.ima" : L"\\dropped folder");
    if (c.longName) name = work_ + L"\\" + std::wstring(140, L'n') + L".img";
    if (c.size > 0) files::MakeFile(name, c.size);
    else CreateDirectoryW(name.c_str(), nullptr);
    Start();
    app_->SetField(c.field, L"kept");
    app_->Drop(c.field, {name});
    if (!c.refused.empty()) ExpectBox(NotAnImage(name, c.refused), CAPTION_ERROR);
    else ExpectNoBox();
    std::wstring expected = !c.expectTaken ? L"kept" : c.folderOfFile ? work_ : name;
    EXPECT_EQ(files::Utf8(app_->Field(c.field)), files::Utf8(expected));
}

INSTANTIATE_TEST_SUITE_P(Table, Drops,
                         ::testing::Values(DropCase{"image_1440", IDC_IMAGE_FILE, SIZE_1440, true, false, L""},
                                           DropCase{"image_2880", IDC_IMAGE_FILE, SIZE_2880, true, false, L""},
                                           DropCase{"image_long_name", IDC_IMAGE_FILE, SIZE_1440, true, false, L"", true},
                                           DropCase{"image_one_byte_more", IDC_IMAGE_FILE, SIZE_1440 + 1, false, false,
                                                    PartOfASector(L"1,474,561")},
                                           DropCase{"image_720", IDC_IMAGE_FILE, 737280, true, false, L""},
                                           DropCase{"image_dmf_1680", IDC_IMAGE_FILE, 1720320, true, false, L""},
                                           // A hard disk's size, without a master boot record.
                                           DropCase{"image_1232k", IDC_IMAGE_FILE, 1261568, false, false,
                                                    NoBootRecord(L"1,261,568")},
                                           DropCase{"image_300k", IDC_IMAGE_FILE, 307200, false, false,
                                                    SizeOfNoImage(L"307,200")},
                                           DropCase{"folder_on_image", IDC_IMAGE_FILE, 0, false, false, L""},
                                           DropCase{"file_on_boot_file", IDC_BOOT_FILE, 100, true, false, L""},
                                           DropCase{"folder_on_boot_file", IDC_BOOT_FILE, 0, false, false, L""},
                                           DropCase{"file_on_save_folder", IDC_SAVE_FOLDER, 100, true, true, L""},
                                           DropCase{"folder_on_save_folder", IDC_SAVE_FOLDER, 0, true, false, L""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Drops anywhere on the main window, as Wine delivers a drag from the
// desktop: one WM_DROPFILES to the dialog at the drop point. Over a field's
// row the names go to that field as to its own drop target; elsewhere a
// folder goes to the save folder and a file to the image field, through
// the same checks.
struct Outcome {
    int field;  // the field that takes the name (its folder for a file on the save folder); 0: none
    bool box;   // the wrong size's refusal (NotAnImage)
};

struct PointDropCase {
    const char* name;
    // The drop point: the middle of the control, or between the two (the
    // middle of the gap below the first, at its middle across).
    int control;
    int below;  // 0: on the control itself
    Outcome image, folder, wrongSize;
};

class DropsOnTheWindow : public SetupGui, public ::testing::WithParamInterface<PointDropCase> {};

TEST_P(DropsOnTheWindow, GoWhereTheyAreAimed) {
    const PointDropCase& c = GetParam();
    const std::wstring image = work_ + L"\\floppy.ima", folder = work_ + L"\\a folder",
                       wrong = work_ + L"\\one byte more.img";
    files::MakeFile(image, SIZE_1440);
    files::MakeFile(wrong, SIZE_1440 + 1);
    CreateDirectoryW(folder.c_str(), nullptr);
    Start();
    auto clientRect = [&](int id) {
        RECT place;
        GetWindowRect(app_->Control(id), &place);
        MapWindowPoints(nullptr, app_->Main(), reinterpret_cast<POINT*>(&place), 2);
        return place;
    };
    RECT on = clientRect(c.control);
    POINT at{(on.left + on.right) / 2, (on.top + on.bottom) / 2};
    if (c.below != 0) at.y = (on.bottom + clientRect(c.below).top) / 2;

    const int fields[] = {IDC_IMAGE_FILE, IDC_BOOT_FILE, IDC_SAVE_FOLDER};
    const struct {
        const std::wstring& name;
        Outcome outcome;
        bool isFile;
    } drops[] = {{image, c.image, true}, {folder, c.folder, false}, {wrong, c.wrongSize, true}};
    for (const auto& drop : drops) {
        SCOPED_TRACE(files::Utf8(drop.name));
        for (int field : fields) app_->SetField(field, L"kept");
        app_->DropAt(at, {drop.name});
        if (drop.outcome.box) ExpectBox(NotAnImage(drop.name, PartOfASector(L"1,474,561")), CAPTION_ERROR);
        else ExpectNoBox();
        for (int field : fields) {
            std::wstring expected = L"kept";
            if (field == drop.outcome.field)
                expected = field == IDC_SAVE_FOLDER && drop.isFile ? work_ : drop.name;
            EXPECT_EQ(files::Utf8(app_->Field(field)), files::Utf8(expected)) << "field " << field;
        }
    }
}

constexpr Outcome TO_IMAGE{IDC_IMAGE_FILE, false}, TO_BOOT_FILE{IDC_BOOT_FILE, false},
    TO_SAVE_FOLDER{IDC_SAVE_FOLDER, false}, NOWHERE{0, false}, NOT_AN_IMAGE{0, true};

INSTANTIATE_TEST_SUITE_P(
    Table, DropsOnTheWindow,
    ::testing::Values(
        PointDropCase{"on_image_field", IDC_IMAGE_FILE, 0, TO_IMAGE, NOWHERE, NOT_AN_IMAGE},
        PointDropCase{"on_image_label", IDC_LABEL_IMAGE, 0, TO_IMAGE, NOWHERE, NOT_AN_IMAGE},
        PointDropCase{"on_boot_file_field", IDC_BOOT_FILE, 0, TO_BOOT_FILE, NOWHERE, TO_BOOT_FILE},
        PointDropCase{"on_boot_file_edit_button", IDC_OPEN_EDITOR, 0, TO_BOOT_FILE, NOWHERE, TO_BOOT_FILE},
        PointDropCase{"on_save_folder_field", IDC_SAVE_FOLDER, 0, TO_SAVE_FOLDER, TO_SAVE_FOLDER, TO_SAVE_FOLDER},
        PointDropCase{"on_menu_text_field", IDC_MENU_TEXT, 0, TO_IMAGE, TO_SAVE_FOLDER, NOT_AN_IMAGE},
        PointDropCase{"between_image_and_menu_text", IDC_IMAGE_FILE, IDC_MENU_TEXT, TO_IMAGE, TO_SAVE_FOLDER,
                      NOT_AN_IMAGE},
        PointDropCase{"between_the_groups", IDC_START_GROUP, IDC_FILES_GROUP, TO_IMAGE, TO_SAVE_FOLDER,
                      NOT_AN_IMAGE},
        PointDropCase{"on_the_emblem", IDC_EMBLEM, 0, TO_IMAGE, TO_SAVE_FOLDER, NOT_AN_IMAGE},
        PointDropCase{"on_the_apply_button", IDC_APPLY_BUTTON, 0, TO_IMAGE, TO_SAVE_FOLDER, NOT_AN_IMAGE}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the pickers ---------------------------------------------------------

// The file-open dialog: a name typed into it goes through SetImageFile.
TEST_F(SetupGui, ImagePickerTestsThePickedFile) {
    files::MakeFile(work_ + L"\\picked.img", SIZE_1440);
    files::MakeFile(work_ + L"\\odd.img", SIZE_1440 + 1);
    Start();
    for (const wchar_t* name : {L"odd.img", L"picked.img"}) {
        app_->Click(IDC_PICK_IMAGE);
        HWND dialog = app_->WaitDialog(L"");
        ASSERT_NE(dialog, nullptr) << "no file dialog";
        HWND nameBox = GetDlgItem(dialog, 1148);  // the file name combo box
        if (nameBox == nullptr) nameBox = GetDlgItem(dialog, 1152);
        ASSERT_NE(nameBox, nullptr);
        std::wstring path = work_ + L"\\" + name;
        SendMessageW(nameBox, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
        app_->Press(dialog, IDOK);
        if (std::wstring(name) == L"odd.img")
            ExpectBox(NotAnImage(path, PartOfASector(L"1,474,561")), CAPTION_ERROR);
    }
    EXPECT_TRUE(Eventually([&] { return app_->Field(IDC_IMAGE_FILE) == work_ + L"\\picked.img"; }))
        << files::Utf8(app_->Field(IDC_IMAGE_FILE));
}

// The folder browser opens on the default save folder when the field names
// no folder, and OK takes the folder it shows.
TEST_F(SetupGui, SaveFolderPickerStartsAtTheDefaultFolder) {
    files::WriteBytes(BOOT_INI_ON_D, XP_BOOT_INI);
    files::RemoveTree(L"D:\\BOOT");
    CreateDirectoryW(L"D:\\BOOT", nullptr);
    Start();
    app_->SetField(IDC_SAVE_FOLDER, work_ + L"\\not there");
    app_->Click(IDC_PICK_SAVE_FOLDER);
    HWND browser = app_->WaitDialog(L"");
    ASSERT_NE(browser, nullptr) << "no folder browser";
    bool titled = false;
    for (HWND child = GetWindow(browser, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        titled = titled || gui::WindowText(child) == L"选择映象文件保存到的文件夹";
    EXPECT_TRUE(titled) << "the browser's title text";
    Sleep(300);  // the preselection comes with the browser's first message
    app_->Press(browser, IDOK);
    EXPECT_TRUE(Eventually([&] { return app_->Field(IDC_SAVE_FOLDER) == L"D:\\BOOT"; }))
        << files::Utf8(app_->Field(IDC_SAVE_FOLDER));
    files::RemoveTree(L"D:\\BOOT");
}

// ---- Apply's checks ------------------------------------------------------

struct CheckCase {
    const char* name;
    std::wstring image, menuText, bootFile, saveFolder;  // "$" stands for the test's folder
    std::wstring message;                                 // "@" stands for the system's text of a missing path
};

std::wstring SystemText(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::wstring text = length != 0 ? std::wstring(buffer, length) : L"";
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    return text;
}

std::wstring InWork(const std::wstring& text, const std::wstring& work) {
    std::wstring out;
    for (wchar_t c : text)
        out += c == L'$' ? work : c == L'@' ? SystemText(ERROR_PATH_NOT_FOUND) : std::wstring(1, c);
    return out;
}

const std::wstring ODD_SIZE_REFUSED = NotAnImage(L"$\\odd.img", SizeOfNoImage(L"1,000,000"));

class ApplyChecks : public SetupGui, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(ApplyChecks, RefuseAndWriteNothing) {
    const CheckCase& c = GetParam();
    files::MakeFile(work_ + L"\\floppy.img", SIZE_1440);
    files::MakeFile(work_ + L"\\odd.img", 1000000);
    files::MakeFile(work_ + L"\\floppy.img.long", SIZE_1440 + 1);
    files::WriteBytes(work_ + L"\\boot.ini", XP_BOOT_INI);
    Start();
    app_->SetField(IDC_IMAGE_FILE, InWork(c.image, work_));
    app_->SetField(IDC_MENU_TEXT, c.menuText);
    app_->SetField(IDC_BOOT_FILE, InWork(c.bootFile, work_));
    app_->SetField(IDC_SAVE_FOLDER, InWork(c.saveFolder, work_));
    app_->Click(IDC_APPLY_BUTTON);
    ExpectBox(InWork(c.message, work_), CAPTION_ERROR);
    EXPECT_FALSE(files::Exists(work_ + L"\\save")) << "the save folder was made";
    EXPECT_EQ(files::ReadBytes(work_ + L"\\boot.ini"), XP_BOOT_INI);
    EXPECT_FALSE(app_->WaitDialog(L"执行结果", 300ms));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ApplyChecks,
    ::testing::Values(
        CheckCase{"image_missing_before_empty_text", L"$\\none.img", L"", L"$\\boot.ini", L"$\\save",
                  L"文件[$\\none.img]不存在"},
        CheckCase{"typed_image_of_another_size", L"$\\odd.img", L"x", L"$\\boot.ini", L"$\\save", ODD_SIZE_REFUSED},
        CheckCase{"typed_image_one_byte_long", L"$\\floppy.img.long", L"x", L"$\\boot.ini", L"$\\save",
                  NotAnImage(L"$\\floppy.img.long", PartOfASector(L"1,474,561"))},
        CheckCase{"menu_text_empty", L"$\\floppy.img", L"", L"$\\none.ini", L"$\\save",
                  L"启动设置中的“显示文档不允许为空”"},
        CheckCase{"menu_text_with_quote", L"$\\floppy.img", L"a\"b", L"$\\none.ini", L"$\\save",
                  L"启动设置中的“显示文本”不能含有双引号、回车或换行符"},
        CheckCase{"menu_text_outside_code_page", L"$\\floppy.img", L"泰文กข", L"$\\boot.ini", L"$\\save",
                  L"启动设置中的“显示文本”含有本系统的代码页无法表示的字符[กข]，启动菜单上会显示成问号"},
        CheckCase{"boot_file_missing", L"$\\floppy.img", L"x", L"$\\none.ini", L"$\\save", L"文件[$\\none.ini]不存在"},
        CheckCase{"save_folder_empty", L"$\\floppy.img", L"x", L"$\\boot.ini", L"", L"Unable to create directory. @"},
        CheckCase{"save_folder_under_a_file", L"$\\floppy.img", L"x", L"$\\boot.ini", L"$\\floppy.img\\save",
                  L"文件夹[$\\floppy.img\\save]不存在"}),
    [](const auto& info) { return std::string(info.param.name); });

// An image of another size given on the command line goes into its field
// untested, as the prefill does; Apply refuses it before anything is written.
TEST_F(SetupGui, CommandLineImageOfAnotherSizeIsRefusedAtApply) {
    files::MakeFile(work_ + L"\\odd.img", 1000000);
    files::WriteBytes(work_ + L"\\boot.ini", XP_BOOT_INI);
    Start({work_ + L"\\odd.img", L"x", work_ + L"\\boot.ini", work_ + L"\\save"}, {}, SetupCopy());
    ExpectBox(L"文件[" + work_ + L"\\Quorvex.chm]不存在", CAPTION_ERROR);  // the prefill opens the help
    EXPECT_EQ(app_->Field(IDC_IMAGE_FILE), work_ + L"\\odd.img");
    app_->Click(IDC_APPLY_BUTTON);
    ExpectBox(NotAnImage(work_ + L"\\odd.img", SizeOfNoImage(L"1,000,000")), CAPTION_ERROR);
    EXPECT_FALSE(files::Exists(work_ + L"\\save")) << "the save folder was made";
    EXPECT_EQ(files::ReadBytes(work_ + L"\\boot.ini"), XP_BOOT_INI);
}

// ---- the install ---------------------------------------------------------

class Install : public SetupGui {
protected:
    // Fills the fields, presses Apply and returns the result window's text
    // after closing it ("" when none came).
    std::wstring Apply(const std::wstring& image, const std::wstring& text, const std::wstring& bootFile,
                       const std::wstring& saveFolder) {
        app_->SetField(IDC_IMAGE_FILE, image);
        return ApplyToTheImageField(text, bootFile, saveFolder);
    }
    // The same with the image field as a pick or a drop left it.
    std::wstring ApplyToTheImageField(const std::wstring& text, const std::wstring& bootFile,
                                      const std::wstring& saveFolder) {
        app_->SetField(IDC_MENU_TEXT, text);
        app_->SetField(IDC_BOOT_FILE, bootFile);
        app_->SetField(IDC_SAVE_FOLDER, saveFolder);
        app_->Click(IDC_APPLY_BUTTON);
        HWND result = app_->WaitDialog(L"执行结果", 60s);
        if (result == nullptr) return L"";
        std::wstring memo = gui::WindowText(GetDlgItem(result, IDC_RESULT_OUTPUT));
        app_->Press(result, IDOK);
        return memo;
    }
    std::wstring shutdownLog() const { return work_ + L"\\shutdown.log"; }
    std::vector<std::pair<std::wstring, std::wstring>> Environment(const std::wstring& exitCode = L"1") const {
        return {{L"QUORVEX_SHUTDOWN_LOG", shutdownLog()},
                {L"STANDIN_EXIT_CODE", exitCode},
                {L"STANDIN_COMMAND_LOG", work_ + L"\\command.log"}};
    }
    void AnswerRestart(int button) {
        ExpectBox(L"设置成功", CAPTION_INFO);
        gui::Box question = app_->WaitBox();
        ASSERT_TRUE(question);
        EXPECT_EQ(files::Utf8(question.text), "为了使相关设置生效，必须重新启动系统。确定现在要重启系统么？");
        EXPECT_EQ(files::Utf8(question.caption), files::Utf8(CAPTION_INFO));
        // A third Enter after Apply must not restart Windows.
        EXPECT_EQ(GetWindowLongW(GetDlgItem(question.window, IDNO), GWL_STYLE) & 0x0F, BS_DEFPUSHBUTTON)
            << "No is not the default button";
        app_->Press(question.window, button);
    }
};

// The real configurator cannot read a disk under Wine: the failure path.
TEST_F(Install, RealConfiguratorFailsUnderWineAndNoBootLineIsWritten) {
    files::MakeFile(work_ + L"\\My Floppy.ima", SIZE_1440);
    files::WriteBytes(work_ + L"\\boot.ini", XP_BOOT_INI);
    Start({}, Environment());
    std::wstring memo = Apply(work_ + L"\\My Floppy.ima", L"由Quorvex启动", work_ + L"\\boot.ini", work_ + L"\\save");
    // Its device layer's error lines come ahead of the echo lines: the
    // labels still go with the echo lines, the error lines under the heading.
    EXPECT_NE(memo.find(L"映象文件在硬盘上的位置：(hd0,0)\r\n\r\n引导文件所在的路径：d:/"), std::wstring::npos)
        << files::Utf8(memo);
    EXPECT_NE(memo.find(L"执行返回结果："), std::wstring::npos) << files::Utf8(memo);
    // The box names the configurator's own cause and failure lines, and
    // what became of the files.
    gui::Box box = app_->WaitBox();
    ASSERT_TRUE(box);
    std::string text = files::Utf8(box.text);
    EXPECT_EQ(text.rfind("设置失败\r\n\r\n配置程序说明的原因：\r\n", 0), 0u) << text;
    EXPECT_NE(text.find(" failed\r\n\r\n本次安装写下的文件已全部删除，启动菜单没有改变。"), std::string::npos) << text;
    EXPECT_EQ(files::Utf8(box.caption), files::Utf8(CAPTION_INFO));
    app_->Press(box.window, IDOK);
    EXPECT_EQ(files::ReadBytes(work_ + L"\\boot.ini"), XP_BOOT_INI);
    EXPECT_TRUE(files::Listing(work_ + L"\\save").empty()) << "files left in the save folder";
}

// Everything a successful run leaves behind.
TEST_F(Install, StandInSuccessPlacesTheFilesAndTheBootLine) {
    files::MakeFile(work_ + L"\\My Floppy Disk.ima", SIZE_1440);
    files::WriteBytes(work_ + L"\\boot.ini", XP_BOOT_INI);
    Start({}, Environment(), STANDIN_SETUP);
    std::wstring save = work_ + L"\\save here";
    std::wstring memo = Apply(work_ + L"\\My Floppy Disk.ima", L" 由Quorvex启动 ", work_ + L"\\boot.ini", save);
    AnswerRestart(IDNO);
    ExpectNoBox();
    EXPECT_FALSE(files::Exists(shutdownLog())) << "No must not restart";

    std::wstring copy = save + L"\\My Floppy Disk.img";
    ASSERT_TRUE(files::Exists(copy));
    EXPECT_EQ(files::ReadBytes(copy), files::ReadBytes(work_ + L"\\My Floppy Disk.ima"));
    std::wstring shortCopy = files::ShortName(copy);
    EXPECT_TRUE(files::Is83(shortCopy)) << files::Utf8(shortCopy);
    std::wstring shortBase = shortCopy.substr(0, shortCopy.size() - 4);
    const DWORD hsr = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
    for (const wchar_t* ext : {L".bin", L".dsk"}) {
        std::wstring file = shortBase + ext;
        ASSERT_TRUE(files::Exists(file)) << files::Utf8(file);
        EXPECT_EQ(files::Attributes(file) & hsr, hsr) << files::Utf8(file);
    }
    EXPECT_FALSE(files::Exists(save + L"\\zentrix.exe"));

    std::string bootIni = files::ReadBytes(work_ + L"\\boot.ini");
    std::wstring key = files::ShortName(shortBase + L".bin");
    std::string line = files::Utf8(key) + "=\"";
    EXPECT_NE(bootIni.find("timeout=30\r\n"), std::string::npos) << bootIni;
    // The menu text in the ANSI code page (936), blanks kept.
    EXPECT_NE(bootIni.find("=\" \xD3\xC9Quorvex\xC6\xF4\xB6\xAF \"\r\n"), std::string::npos) << bootIni;
    EXPECT_NE(bootIni.find(files::Utf8(key)), std::string::npos) << bootIni;

    // The result window: the echo lines relabelled, the rest under the heading.
    EXPECT_NE(memo.find(L"映象文件在硬盘上的位置：(hd0,0)\r\n\r\n引导文件所在的路径：" + key), std::wstring::npos)
        << files::Utf8(memo);
    EXPECT_NE(memo.find(L"执行返回结果：\r\nstage1(63)"), std::wstring::npos) << files::Utf8(memo);
    // Read from the window: lines and nothing a font draws as a box.
    for (wchar_t c : memo)
        EXPECT_FALSE(c < 0x20 && c != L'\r' && c != L'\n' && c != L'\t') << "control character " << int(c);

    // Every path on the configurator's command line stands in quotes.
    std::string command = files::ReadBytes(work_ + L"\\command.log");
    EXPECT_NE(command.find("zentrix.exe\" -1 \""), std::string::npos) << command;
    EXPECT_NE(command.find(".bin\" -2 \""), std::string::npos) << command;
    EXPECT_NE(command.find(".dsk\" -i \""), std::string::npos) << command;
}

// A drive root as the save folder, as the folder picker gives it ("E:\\"):
// the files lie in the root, and the boot menu key and the configurator's
// arguments name them with one separator after the drive.
TEST_F(Install, DriveRootAsSaveFolderGivesOneSeparator) {
    const std::wstring root = L"E:\\", copy = root + L"Free Boot Floppy.img";
    struct Cleanup {
        std::wstring copy;
        ~Cleanup() {
            for (const wchar_t* ext : {L".img", L".bin", L".dsk"})
                files::RemoveTree(copy.substr(0, copy.size() - 4) + ext);
        }
    } cleanup{copy};
    files::MakeFile(work_ + L"\\Free Boot Floppy.ima", SIZE_1440);
    files::WriteBytes(work_ + L"\\boot.ini", XP_BOOT_INI);
    Start({}, Environment(), STANDIN_SETUP);
    Apply(work_ + L"\\Free Boot Floppy.ima", L"x", work_ + L"\\boot.ini", root);
    AnswerRestart(IDNO);
    ExpectNoBox();

    ASSERT_TRUE(files::Exists(copy));
    const std::wstring shortCopy = files::ShortName(copy);
    std::wstring shortBase = shortCopy.substr(0, shortCopy.size() - 4);
    EXPECT_EQ(shortBase.substr(0, 3), L"E:\\") << files::Utf8(shortBase);
    EXPECT_EQ(shortBase.find(L'\\', 3), std::wstring::npos) << files::Utf8(shortBase);
    EXPECT_TRUE(files::Exists(shortBase + L".bin"));
    EXPECT_TRUE(files::Exists(shortBase + L".dsk"));
    EXPECT_FALSE(files::Exists(root + L"zentrix.exe"));

    std::string bootIni = files::ReadBytes(work_ + L"\\boot.ini");
    EXPECT_NE(bootIni.find("\r\n" + files::Utf8(shortBase) + ".bin=\"x\"\r\n"), std::string::npos) << bootIni;
    EXPECT_EQ(bootIni.find(":\\\\"), std::string::npos) << bootIni;
    std::string command = files::ReadBytes(work_ + L"\\command.log");
    EXPECT_NE(command.find(":\\zentrix.exe\" -1 \"" + files::Utf8(shortBase) + ".bin\" -2 \"" + files::Utf8(shortBase) +
                           ".dsk\" -i \"" + files::Utf8(shortCopy) + "\""),
              std::string::npos)
        << command;
    EXPECT_EQ(command.find(":\\\\"), std::string::npos) << command;
}

// The result window keeps its size (the user cannot drag it) and shows
// every control whole, none over another.
TEST_F(Install, ResultWindowShowsEveryControlWhole) {
    files::MakeFile(work_ + L"\\a.img", SIZE_1440);
    files::WriteBytes(work_ + L"\\boot.ini", XP_BOOT_INI);
    Start({}, Environment(), STANDIN_SETUP);
    app_->SetField(IDC_IMAGE_FILE, work_ + L"\\a.img");
    app_->SetField(IDC_MENU_TEXT, L"x");
    app_->SetField(IDC_BOOT_FILE, work_ + L"\\boot.ini");
    app_->SetField(IDC_SAVE_FOLDER, work_ + L"\\save");
    app_->Click(IDC_APPLY_BUTTON);
    HWND result = app_->WaitDialog(L"执行结果", 60s);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(GetWindowLongW(result, GWL_STYLE) & WS_THICKFRAME, 0) << "a frame the user can drag";
    EXPECT_EQ(gui::LayoutFaults(result), "");
    app_->Press(result, IDOK);
    AnswerRestart(IDNO);
}

TEST_F(Install, YesRestartsThroughTheTestSwitch) {
    files::MakeFile(work_ + L"\\a.img", SIZE_2880);
    files::WriteBytes(work_ + L"\\boot.ini", XP_BOOT_INI);
    Start({}, Environment(), STANDIN_SETUP);
    Apply(work_ + L"\\a.img", L"x", work_ + L"\\boot.ini", work_ + L"\\save");
    AnswerRestart(IDYES);
    app_->Settle();
    EXPECT_EQ(files::ReadBytes(shutdownLog()), "ExitWindowsEx 0x2\r\n");
}

TEST_F(Install, AnyExitCodeButOneIsAFailure) {
    files::MakeFile(work_ + L"\\a.img", SIZE_1440);
    files::WriteBytes(work_ + L"\\boot.ini", XP_BOOT_INI);
    Start({}, Environment(L"2"), STANDIN_SETUP);
    EXPECT_NE(Apply(work_ + L"\\a.img", L"x", work_ + L"\\boot.ini", work_ + L"\\save"), L"");
    ExpectBox(L"设置失败\r\n\r\n配置程序说明的原因：\r\nerror stand-in told to fail with exit code 2\r\n"
              L"configuring stage2 failed\r\n\r\n本次安装写下的文件已全部删除，启动菜单没有改变。",
              CAPTION_INFO);
    EXPECT_EQ(files::ReadBytes(work_ + L"\\boot.ini"), XP_BOOT_INI);
}

struct TimeoutCase {
    const char* name;
    std::string before;
    std::string timeoutLine;  // expected in the file afterwards
};

class BootIniRules : public Install, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(BootIniRules, TimeoutAndLine) {
    const TimeoutCase& c = GetParam();
    files::MakeFile(work_ + L"\\a.img", SIZE_1440);
    std::wstring bootIni = work_ + L"\\boot.ini";
    files::WriteBytes(bootIni, c.before);
    Start({}, Environment(), STANDIN_SETUP);
    Apply(work_ + L"\\a.img", L"first", bootIni, work_ + L"\\save");
    AnswerRestart(IDNO);
    std::string after = files::ReadBytes(bootIni);
    EXPECT_NE(after.find(c.timeoutLine), std::string::npos) << after;
    std::string key = files::Utf8(files::ShortName(work_ + L"\\save\\a.bin"));
    EXPECT_NE(after.find(key + "=\"first\""), std::string::npos) << after;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BootIniRules,
    ::testing::Values(TimeoutCase{"zero_becomes_30", XP_BOOT_INI, "[boot loader]\r\ntimeout=30\r\n"},
                      TimeoutCase{"five_kept", "[boot loader]\r\ntimeout=5\r\n[operating systems]\r\n",
                                  "[boot loader]\r\ntimeout=5\r\n"},
                      TimeoutCase{"hex_five_kept", "[boot loader]\r\ntimeout=0x5\r\n[operating systems]\r\n",
                                  "timeout=0x5\r\n"},
                      TimeoutCase{"section_missing_added", "[operating systems]\r\nc:\\x=\"y\"\r\n",
                                  "[boot loader]\r\ntimeout=30\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A second install over the same names replaces the first one's files and
// line; the boot file keeps hidden, system and read-only.
TEST_F(Install, SecondInstallReplacesTheLineAndKeepsTheBootFileAttributes) {
    files::MakeFile(work_ + L"\\a.img", SIZE_1440);
    std::wstring bootIni = work_ + L"\\boot.ini";
    files::WriteBytes(bootIni, XP_BOOT_INI);
    const DWORD hsr = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
    SetFileAttributesW(bootIni.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    SetFileAttributesW(bootIni.c_str(), hsr);
    ASSERT_EQ(files::Attributes(bootIni) & hsr, hsr);
    Start({}, Environment(), STANDIN_SETUP);
    Apply(work_ + L"\\a.img", L"first", bootIni, work_ + L"\\save");
    AnswerRestart(IDNO);
    Apply(work_ + L"\\a.img", L"second", bootIni, work_ + L"\\save");
    AnswerRestart(IDNO);
    std::string after = files::ReadBytes(bootIni);
    std::string key = files::Utf8(files::ShortName(work_ + L"\\save\\a.bin"));
    EXPECT_EQ(after.find(key + "=\"first\""), std::string::npos) << after;
    EXPECT_NE(after.find(key + "=\"second\""), std::string::npos) << after;
    EXPECT_EQ(after.find(key), after.rfind(key)) << "one line for the boot record: " << after;
    EXPECT_EQ(files::Attributes(bootIni) & hsr, hsr);
    EXPECT_FALSE(files::Exists(bootIni + L".quorvex-new"));
    // The new files under the first install's names, nothing else.
    std::map<std::wstring, std::string> listing = files::Listing(work_ + L"\\save");
    std::vector<std::wstring> names;
    for (const auto& entry : listing) names.push_back(entry.first);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"a.bin", L"a.dsk", L"a.img"}));
}

// Each step of the road that fails after something was written: the save
// folder and BOOT.ini end as they were, on a first install and on a
// second one of the same name (whose first install stays byte for byte).
struct FailureCase {
    const char* name;
    bool second;              // after a first install of the same image
    std::wstring blocker;     // a folder of this name in the save folder, where a file must go
    std::wstring exitCode;    // the stand-in configurator's
    bool bootIniBlocked;      // nothing can be written beside BOOT.ini
    std::wstring message;     // the start of the failure box; "$" stands for the test's folder
    bool resultView;          // the configurator ran: its output is shown first
    bool wrote = true;        // the run wrote a file before it failed
};

class InstallFailures : public Install, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InstallFailures, LeaveTheMachineAsItWas) {
    const FailureCase& c = GetParam();
    files::MakeFile(work_ + L"\\a.img", SIZE_1440);
    std::wstring bootIni = work_ + L"\\boot.ini", save = work_ + L"\\save";
    files::WriteBytes(bootIni, XP_BOOT_INI);
    if (c.second) {
        Start({}, Environment(), STANDIN_SETUP);
        Apply(work_ + L"\\a.img", L"first", bootIni, save);
        AnswerRestart(IDNO);
        app_->Close();
        files::MakeFile(work_ + L"\\a.img", SIZE_2880);  // the second install's image differs
    }
    std::map<std::wstring, std::string> before = files::Listing(save);
    std::string bootIniBefore = files::ReadBytes(bootIni);
    CreateDirectoryW(save.c_str(), nullptr);
    if (!c.blocker.empty()) CreateDirectoryW((save + L"\\" + c.blocker).c_str(), nullptr);
    if (c.bootIniBlocked) CreateDirectoryW((bootIni + L".quorvex-new").c_str(), nullptr);
    Start({}, Environment(c.exitCode), STANDIN_SETUP);
    app_->SetField(IDC_IMAGE_FILE, work_ + L"\\a.img");
    app_->SetField(IDC_MENU_TEXT, L"second");
    app_->SetField(IDC_BOOT_FILE, bootIni);
    app_->SetField(IDC_SAVE_FOLDER, save);
    app_->Click(IDC_APPLY_BUTTON);
    if (c.resultView) {
        HWND result = app_->WaitDialog(L"执行结果", 60s);
        ASSERT_NE(result, nullptr) << "no result view";
        app_->Press(result, IDOK);
    }
    gui::Box box = app_->WaitBox();
    ASSERT_TRUE(box) << "no failure box";
    std::string text = files::Utf8(box.text), start = files::Utf8(InWork(c.message, work_));
    EXPECT_EQ(text.substr(0, start.size()), start) << text;
    EXPECT_EQ(text.find("\r\n\r\n本次安装写下的文件已全部删除") != std::string::npos, c.wrote) << text;
    EXPECT_EQ(text.find("这个映象先前的安装没有被改动，仍能从启动菜单启动。") != std::string::npos, c.second) << text;
    app_->Press(box.window, IDOK);
    ExpectNoBox();

    std::map<std::wstring, std::string> after = files::Listing(save);
    std::wstring blocker = c.blocker;
    for (wchar_t& ch : blocker) ch = towlower(ch);
    if (!blocker.empty()) EXPECT_EQ(after.erase(blocker), 1u);
    EXPECT_TRUE(after == before) << after.size() << " entries in the save folder, " << before.size() << " before";
    EXPECT_EQ(files::ReadBytes(bootIni), bootIniBefore);
    RemoveDirectoryW((bootIni + L".quorvex-new").c_str());
}

const std::wstring CANNOT_CREATE = L"Cannot create file \"";  // the boot files by their short names
const std::wstring CANNOT_CREATE_CONFIGURATOR = L"Cannot create file \"$\\save\\zentrix.exe\". ";
const std::wstring CONFIGURATOR_SAID =
    L"设置失败\r\n\r\n配置程序说明的原因：\r\nerror stand-in told to fail with exit code 2\r\nconfiguring stage2 failed";
const std::wstring UNWRITABLE = L"Unable to write to $\\boot.ini. ";

INSTANTIATE_TEST_SUITE_P(
    Table, InstallFailures,
    ::testing::Values(
        FailureCase{"copy", false, L"a.img", L"1", false, L"无法把映象文件[$\\a.img]复制到[$\\save\\a.img]：", false, false},
        FailureCase{"boot_record", false, L"a.bin", L"1", false, CANNOT_CREATE, false},
        FailureCase{"loader", false, L"a.dsk", L"1", false, CANNOT_CREATE, false},
        FailureCase{"configurator_file", false, L"zentrix.exe", L"1", false, CANNOT_CREATE_CONFIGURATOR, false},
        FailureCase{"configurator_run", false, L"", L"2", false, CONFIGURATOR_SAID, true},
        FailureCase{"boot_ini", false, L"", L"1", true, UNWRITABLE, false},
        FailureCase{"second_copy", true, L"a.quorvex-new.img", L"1", false,
                    L"无法把映象文件[$\\a.img]复制到[$\\save\\a.quorvex-new.img]：", false, false},
        FailureCase{"second_configurator_file", true, L"zentrix.exe", L"1", false,
                    CANNOT_CREATE_CONFIGURATOR, false},
        FailureCase{"second_configurator_run", true, L"", L"2", false, CONFIGURATOR_SAID, true},
        FailureCase{"second_boot_ini", true, L"", L"1", true, UNWRITABLE, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A second install whose new files passed, but whose boot record cannot
// go into the first install's file (another program holds it): the first
// install's files stay byte for byte, its line (with the new text) still
// names them, the new files are gone, and the box says so.
TEST_F(Install, ReplacementThatCannotWriteTheBootRecordKeepsTheFirst) {
    files::MakeFile(work_ + L"\\a.img", SIZE_1440);
    std::wstring bootIni = work_ + L"\\boot.ini", save = work_ + L"\\save";
    files::WriteBytes(bootIni, XP_BOOT_INI);
    Start({}, Environment(), STANDIN_SETUP);
    Apply(work_ + L"\\a.img", L"first", bootIni, save);
    AnswerRestart(IDNO);
    std::map<std::wstring, std::string> first = files::Listing(save);
    HANDLE held = CreateFileW((save + L"\\a.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    files::MakeFile(work_ + L"\\a.img", SIZE_2880);
    EXPECT_NE(Apply(work_ + L"\\a.img", L"second", bootIni, save), L"") << "no result view";
    gui::Box box = app_->WaitBox();
    CloseHandle(held);
    ASSERT_TRUE(box);
    std::string text = files::Utf8(box.text);
    EXPECT_EQ(text.rfind("新的文件已通过配置程序的检查，但无法写入先前安装的引导文件：", 0), 0u) << text;
    EXPECT_NE(text.find("它仍然启动先前的安装。\r\n\r\n本次安装写下的新文件已全部删除。"), std::string::npos) << text;
    EXPECT_EQ(files::Utf8(box.caption), "Quorvex");
    app_->Press(box.window, IDOK);
    ExpectNoBox();
    EXPECT_TRUE(files::Listing(save) == first) << "the first install's files changed";
    std::string key = files::Utf8(files::ShortName(save + L"\\a.bin"));
    EXPECT_NE(files::ReadBytes(bootIni).find(key + "=\"second\""), std::string::npos) << files::ReadBytes(bootIni);
}

// A close sent while the configurator runs (the taskbar's Close): the
// window stays alive and shows what runs meanwhile, Apply and the fields
// locked; the result, the success box and the restart question follow,
// then the window closes.
TEST_F(Install, CloseDuringTheRunWaitsForItsResult) {
    files::MakeFile(work_ + L"\\a.img", SIZE_1440);
    std::wstring bootIni = work_ + L"\\boot.ini";
    files::WriteBytes(bootIni, XP_BOOT_INI);
    auto environment = Environment();
    environment.push_back({L"STANDIN_DELAY_MS", L"8000"});  // long enough for the checks below, under load too
    Start({}, environment, STANDIN_SETUP);
    app_->SetField(IDC_IMAGE_FILE, work_ + L"\\a.img");
    app_->SetField(IDC_MENU_TEXT, L"x");
    app_->SetField(IDC_BOOT_FILE, bootIni);
    app_->SetField(IDC_SAVE_FOLDER, work_ + L"\\save");
    app_->Click(IDC_APPLY_BUTTON);
    HWND status = app_->Control(IDC_STATUSBAR);
    ASSERT_TRUE(Eventually([&] { return gui::WindowText(status) == L"正在运行配置程序 zentrix ..."; }, 10s))
        << files::Utf8(gui::WindowText(status));
    for (int id : {IDC_APPLY_BUTTON, IDC_IMAGE_FILE, IDC_SAVE_FOLDER, IDC_PICK_IMAGE})
        EXPECT_FALSE(IsWindowEnabled(app_->Control(id))) << "control " << id << " enabled during the run";
    DWORD_PTR answer = 0;
    EXPECT_NE(SendMessageTimeoutW(app_->Main(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 3000, &answer), 0)
        << "the window does not answer while the configurator runs";
    PostMessageW(app_->Main(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(Eventually([&] { return gui::WindowText(status).find(L"安装结束后窗口再关闭") != std::wstring::npos; }))
        << files::Utf8(gui::WindowText(status));
    EXPECT_TRUE(IsWindow(app_->Main()));
    HWND result = app_->WaitDialog(L"执行结果", 60s);
    ASSERT_NE(result, nullptr) << "the close ended the program before its result";
    app_->Press(result, IDOK);
    AnswerRestart(IDNO);
    EXPECT_TRUE(Eventually([&] { return !app_->Running(); }, 10s)) << "the asked close did not come";
    std::string key = files::Utf8(files::ShortName(work_ + L"\\save\\a.bin"));
    EXPECT_NE(files::ReadBytes(bootIni).find(key + "=\"x\""), std::string::npos);
}

// An image that already is the copy in the save folder stays as it is.
TEST_F(Install, ImageThatIsItsOwnCopyIsKept) {
    std::wstring save = files::FreshFolder(work_ + L"\\save");
    std::wstring image = save + L"\\a.img";
    files::MakeFile(image, SIZE_1440);
    std::string before = files::ReadBytes(image);
    files::WriteBytes(work_ + L"\\boot.ini", XP_BOOT_INI);
    Start({}, Environment(), STANDIN_SETUP);
    Apply(image, L"x", work_ + L"\\boot.ini", save);
    AnswerRestart(IDNO);
    EXPECT_EQ(files::ReadBytes(image), before);
}

// ---- CD images -----------------------------------------------------------

// The CD images xorriso made for these tests (tests/setup/make-cd-images).
const std::wstring CD_IMAGES = WindowsPath(L"" QUORVEX_CD_IMAGES);

class CdImages : public Install {};

// A bootable CD with floppy emulation, its path typed: the save folder's
// image is its floppy, byte for byte, and the result view says so.
TEST_F(CdImages, FloppyEmulationInstallsItsFloppyImage) {
    const std::wstring iso = work_ + L"\\Vendor CD.iso";
    ASSERT_TRUE(CopyFileW((CD_IMAGES + L"\\floppy.iso").c_str(), iso.c_str(), FALSE));
    files::WriteBytes(work_ + L"\\boot.ini", XP_BOOT_INI);
    Start({}, Environment(), STANDIN_SETUP);
    const std::wstring save = work_ + L"\\save";
    std::wstring memo = Apply(iso, L"x", work_ + L"\\boot.ini", save);
    AnswerRestart(IDNO);
    const std::string floppy = files::ReadBytes(CD_IMAGES + L"\\floppy.img");
    ASSERT_EQ(floppy.size(), static_cast<size_t>(SIZE_1440));
    EXPECT_TRUE(files::ReadBytes(save + L"\\Vendor CD.img") == floppy) << "the copy is not the CD's floppy image";
    EXPECT_EQ(memo.find(L"已安装光盘映象[" + iso + L"]中的软盘映象。\r\n"), 0u) << files::Utf8(memo);
    EXPECT_NE(memo.find(L"执行返回结果："), std::wstring::npos) << files::Utf8(memo);
    EXPECT_FALSE(files::Exists(save + L"\\Vendor CD.iso"));
}

// A bootable CD with hard-disk emulation: the save folder's image is its
// disk image, byte for byte, installed as a hard disk under the .iso's name.
TEST_F(CdImages, HardDiskEmulationInstallsItsDiskImage) {
    const std::wstring iso = work_ + L"\\Vendor disk.iso";
    ASSERT_TRUE(CopyFileW((CD_IMAGES + L"\\disk.iso").c_str(), iso.c_str(), FALSE));
    files::WriteBytes(work_ + L"\\boot.ini", XP_BOOT_INI);
    Start({}, Environment(), STANDIN_SETUP);
    const std::wstring save = work_ + L"\\save";
    std::wstring memo = Apply(iso, L"x", work_ + L"\\boot.ini", save);
    AnswerRestart(IDNO);
    const std::string disk = files::ReadBytes(CD_IMAGES + L"\\disk.img");
    ASSERT_EQ(disk.size(), 4194304u);
    const std::wstring copy = save + L"\\Vendor disk.img";
    EXPECT_TRUE(files::ReadBytes(copy) == disk) << "the copy is not the CD's disk image";
    EXPECT_EQ(memo.find(L"已安装光盘映象[" + iso + L"]中的硬盘映象，启动时它是驱动器 C:（BIOS 驱动器 80h）。\r\n"), 0u)
        << files::Utf8(memo);
    EXPECT_NE(files::ReadBytes(work_ + L"\\command.log").find(" -i \"" + files::Utf8(files::ShortName(copy)) + "\""),
              std::string::npos);
}

// A CD's disk image of a floppy's size: installed with a zeroed sector
// more, so that it is not taken for a floppy.
TEST_F(CdImages, HardDiskOfAFloppysSizeGetsOneSectorMore) {
    const std::wstring iso = work_ + L"\\odd disk.iso";
    ASSERT_TRUE(CopyFileW((CD_IMAGES + L"\\floppy-size-disk.iso").c_str(), iso.c_str(), FALSE));
    files::WriteBytes(work_ + L"\\boot.ini", XP_BOOT_INI);
    Start({}, Environment(), STANDIN_SETUP);
    std::wstring memo = Apply(iso, L"x", work_ + L"\\boot.ini", work_ + L"\\save");
    AnswerRestart(IDNO);
    const std::string disk = files::ReadBytes(CD_IMAGES + L"\\floppy-size-disk.img");
    ASSERT_EQ(disk.size(), static_cast<size_t>(SIZE_1440));
    EXPECT_TRUE(files::ReadBytes(work_ + L"\\save\\odd disk.img") == disk + std::string(512, '\0'));
    EXPECT_EQ(memo.find(L"已安装光盘映象[" + iso + L"]中的硬盘映象"), 0u) << files::Utf8(memo);
}

// A drop and the picker put a CD image to the test Apply puts it to: the
// floppy and hard-disk emulation CDs are taken; a CD without emulation and
// one whose disk is too small leave the field as it was.
TEST_F(CdImages, DropAndPickerTakeFloppyAndHardDiskEmulationCds) {
    const std::wstring floppy = work_ + L"\\floppy cd.iso", disk = work_ + L"\\disk cd.iso",
                       small = work_ + L"\\small disk cd.iso", own = work_ + L"\\own loader.iso";
    ASSERT_TRUE(CopyFileW((CD_IMAGES + L"\\floppy.iso").c_str(), floppy.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((CD_IMAGES + L"\\disk.iso").c_str(), disk.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((CD_IMAGES + L"\\small-disk.iso").c_str(), small.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((CD_IMAGES + L"\\own-loader.iso").c_str(), own.c_str(), FALSE));
    Start();
    app_->SetField(IDC_IMAGE_FILE, L"kept");
    app_->Drop(IDC_IMAGE_FILE, {own});
    ExpectBox(L"光盘映象[" + own + L"]不经软盘或硬盘模拟启动（它直接运行光盘上自己的引导程序），Quorvex 无法启动它。",
              CAPTION_ERROR);
    EXPECT_EQ(app_->Field(IDC_IMAGE_FILE), L"kept");
    app_->Drop(IDC_IMAGE_FILE, {floppy});
    ExpectNoBox();
    EXPECT_EQ(files::Utf8(app_->Field(IDC_IMAGE_FILE)), files::Utf8(floppy));
    app_->SetField(IDC_IMAGE_FILE, L"kept");
    for (const std::wstring& path : {disk, small}) {
        app_->Click(IDC_PICK_IMAGE);
        HWND dialog = app_->WaitDialog(L"");
        ASSERT_NE(dialog, nullptr) << "no file dialog";
        HWND nameBox = GetDlgItem(dialog, 1148);  // the file name combo box
        if (nameBox == nullptr) nameBox = GetDlgItem(dialog, 1152);
        ASSERT_NE(nameBox, nullptr);
        SendMessageW(nameBox, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
        app_->Press(dialog, IDOK);
        if (path == small)
            ExpectBox(L"光盘映象[" + small + L"]中的硬盘映象有 524,288 字节；Quorvex 能启动 1 MB（1,048,576 字节）到 "
                      L"1 GB（1,073,741,824 字节）的硬盘映象。",
                      CAPTION_ERROR);
        else
            ExpectNoBox();
    }
    EXPECT_TRUE(Eventually([&] { return app_->Field(IDC_IMAGE_FILE) == disk; }))
        << files::Utf8(app_->Field(IDC_IMAGE_FILE));
}

struct CdRefusal {
    const char* name;
    const wchar_t* file;     // in CD_IMAGES
    const wchar_t* copy;     // its name in the test's folder
    std::wstring message;    // "$" stands for the copy's path
};

class CdRefusals : public Install, public ::testing::WithParamInterface<CdRefusal> {};

// Refused at Apply, before the save folder is made or the boot file touched.
TEST_P(CdRefusals, RefusedAtApplyWithItsLine) {
    const CdRefusal& c = GetParam();
    const std::wstring iso = work_ + L"\\" + c.copy;
    ASSERT_TRUE(CopyFileW((CD_IMAGES + L"\\" + c.file).c_str(), iso.c_str(), FALSE));
    files::WriteBytes(work_ + L"\\boot.ini", XP_BOOT_INI);
    Start({}, Environment(), STANDIN_SETUP);
    app_->SetField(IDC_IMAGE_FILE, iso);
    app_->SetField(IDC_MENU_TEXT, L"x");
    app_->SetField(IDC_BOOT_FILE, work_ + L"\\boot.ini");
    app_->SetField(IDC_SAVE_FOLDER, work_ + L"\\save");
    app_->Click(IDC_APPLY_BUTTON);
    std::wstring message;
    for (wchar_t ch : c.message) message += ch == L'$' ? iso : std::wstring(1, ch);
    ExpectBox(message, CAPTION_ERROR);
    EXPECT_FALSE(files::Exists(work_ + L"\\save")) << "the save folder was made";
    EXPECT_EQ(files::ReadBytes(work_ + L"\\boot.ini"), XP_BOOT_INI);
    EXPECT_FALSE(app_->WaitDialog(L"执行结果", 300ms));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CdRefusals,
    ::testing::Values(
        CdRefusal{"no_emulation", L"own-loader.iso", L"own loader.iso",
                  L"光盘映象[$]不经软盘或硬盘模拟启动（它直接运行光盘上自己的引导程序），Quorvex 无法启动它。"},
        CdRefusal{"hard_disk_of_512_kb", L"small-disk.iso", L"small disk.iso",
                  L"光盘映象[$]中的硬盘映象有 524,288 字节；Quorvex 能启动 1 MB（1,048,576 字节）到 "
                  L"1 GB（1,073,741,824 字节）的硬盘映象。"},
        // Known by its content, whatever its name.
        CdRefusal{"catalog_past_the_end", L"damaged.iso", L"damaged.img",
                  L"无法读取光盘映象[$]中的启动映象：CatalogPastFile。"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- hard-disk images ----------------------------------------------------

// MakeSparseFile: path, its first bytes, its size -> a file of that size
// whose bytes past the first are never written (sparse on the host).
void MakeSparseFile(const std::wstring& path, const std::string& head, unsigned long long size) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    EXPECT_TRUE(WriteFile(file, head.data(), static_cast<DWORD>(head.size()), &written, nullptr));
    EXPECT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file));
    CloseHandle(file);
}

const std::wstring DISK_INSTALLED_START = L"已安装硬盘映象[";
const std::wstring DISK_INSTALLED_END = L"]，启动时它是驱动器 C:（BIOS 驱动器 80h）。\r\n";

class HardDiskImages : public Install {
protected:
    // The install's image copy is the image, the stand-in configurator was
    // given it, and the result view's first line names the image and its
    // drive.
    void ExpectInstalledAsAHardDisk(const std::wstring& image, const std::wstring& copy, const std::wstring& memo) {
        ASSERT_TRUE(files::Exists(copy)) << files::Utf8(copy);
        EXPECT_TRUE(files::ReadBytes(copy) == files::ReadBytes(image)) << "the copy differs from the image";
        EXPECT_EQ(memo.find(DISK_INSTALLED_START + image + DISK_INSTALLED_END), 0u) << files::Utf8(memo);
        EXPECT_NE(memo.find(L"执行返回结果："), std::wstring::npos) << files::Utf8(memo);
        std::string command = files::ReadBytes(work_ + L"\\command.log");
        EXPECT_NE(command.find(" -i \"" + files::Utf8(files::ShortName(copy)) + "\""), std::string::npos) << command;
    }
};

// A disk image made here (6 MB, its partition from sector 2048 to its
// end), its path typed, named as such images often are.
TEST_F(HardDiskImages, TypedImageInstallsAsAHardDisk) {
    const std::wstring image = work_ + L"\\BIOS update.hdd";
    files::WriteBytes(image, DiskBytes(6 << 20, 2048, (6 << 20) / 512 - 2048));
    files::WriteBytes(work_ + L"\\boot.ini", XP_BOOT_INI);
    Start({}, Environment(), STANDIN_SETUP);
    const std::wstring save = work_ + L"\\save";
    std::wstring memo = Apply(image, L"x", work_ + L"\\boot.ini", save);
    AnswerRestart(IDNO);
    ExpectInstalledAsAHardDisk(image, save + L"\\BIOS update.img", memo);
    EXPECT_NE(files::ReadBytes(work_ + L"\\boot.ini").find("=\"x\"\r\n"), std::string::npos);
}

// The disk sfdisk partitioned (tests/setup/make-cd-images), dropped on the
// image field; Apply takes the field as the drop left it.
TEST_F(HardDiskImages, DroppedImageInstallsAsAHardDisk) {
    const std::wstring image = work_ + L"\\usb stick.img";
    ASSERT_TRUE(CopyFileW((CD_IMAGES + L"\\disk.img").c_str(), image.c_str(), FALSE));
    files::WriteBytes(work_ + L"\\boot.ini", XP_BOOT_INI);
    Start({}, Environment(), STANDIN_SETUP);
    app_->SetField(IDC_IMAGE_FILE, L"kept");
    app_->Drop(IDC_IMAGE_FILE, {image});
    ExpectNoBox();
    ASSERT_EQ(files::Utf8(app_->Field(IDC_IMAGE_FILE)), files::Utf8(image));
    const std::wstring save = work_ + L"\\save";
    std::wstring memo = ApplyToTheImageField(L"x", work_ + L"\\boot.ini", save);
    AnswerRestart(IDNO);
    ExpectInstalledAsAHardDisk(image, save + L"\\usb stick.img", memo);
}

struct DiskRefusal {
    const char* name;
    std::string head;          // the file's first bytes
    unsigned long long size;   // its size (past the head never written)
    std::wstring cause;        // NotAnImage's
};

class HardDiskRefusals : public Install, public ::testing::WithParamInterface<DiskRefusal> {};

// Refused at Apply with the rule the file fails and its size, before the
// save folder is made or the boot file touched.
TEST_P(HardDiskRefusals, RefusedAtApplyWithItsCause) {
    const DiskRefusal& c = GetParam();
    const std::wstring image = work_ + L"\\disk.img";
    MakeSparseFile(image, c.head, c.size);
    files::WriteBytes(work_ + L"\\boot.ini", XP_BOOT_INI);
    Start({}, Environment(), STANDIN_SETUP);
    app_->SetField(IDC_IMAGE_FILE, image);
    app_->SetField(IDC_MENU_TEXT, L"x");
    app_->SetField(IDC_BOOT_FILE, work_ + L"\\boot.ini");
    app_->SetField(IDC_SAVE_FOLDER, work_ + L"\\save");
    app_->Click(IDC_APPLY_BUTTON);
    ExpectBox(NotAnImage(image, c.cause), CAPTION_ERROR);
    EXPECT_FALSE(files::Exists(work_ + L"\\save")) << "the save folder was made";
    EXPECT_EQ(files::ReadBytes(work_ + L"\\boot.ini"), XP_BOOT_INI);
    EXPECT_FALSE(app_->WaitDialog(L"执行结果", 300ms));
    EXPECT_FALSE(files::Exists(work_ + L"\\command.log")) << "the configurator ran";
}

constexpr unsigned long long MB = 1 << 20;

INSTANTIATE_TEST_SUITE_P(
    Table, HardDiskRefusals,
    ::testing::Values(
        DiskRefusal{"part_of_a_sector", DiskBytes(4096, 1, 8000), 4 * MB + 100, PartOfASector(L"4,194,404")},
        DiskRefusal{"no_boot_record", DiskBytes(4096, 1, 8000, false), 4 * MB, NoBootRecord(L"4,194,304")},
        DiskRefusal{"no_partition", DiskBytes(4096, 1, 0), 4 * MB, NoPartition(L"4,194,304")},
        DiskRefusal{"partition_one_sector_past_the_end", DiskBytes(4096, 1, 8192), 4 * MB,
                    PartitionPastTheEnd(L"4,194,304")},
        DiskRefusal{"one_sector_past_1_gb", DiskBytes(4096, 2048, 1000), 1024 * MB + 512,
                    SizeOfNoImage(L"1,073,742,336")},
        // 4 GB and a floppy's size: no floppy for the low 32 bits alone.
        DiskRefusal{"floppy_size_past_4_gb", DiskBytes(4096, 2048, 1000), 4096 * MB + SIZE_1440,
                    SizeOfNoImage(L"4,296,441,856")}),
    [](const auto& info) { return std::string(info.param.name); });

// A copy that cannot be made stops the install with the file's name.
TEST_F(Install, FailedImageCopyStopsWithAMessage) {
    files::MakeFile(work_ + L"\\a.img", SIZE_1440);
    files::WriteBytes(work_ + L"\\boot.ini", XP_BOOT_INI);
    std::wstring save = files::FreshFolder(work_ + L"\\save");
    CreateDirectoryW((save + L"\\a.img").c_str(), nullptr);  // a folder where the copy goes
    Start({}, Environment(), STANDIN_SETUP);
    app_->SetField(IDC_IMAGE_FILE, work_ + L"\\a.img");
    app_->SetField(IDC_MENU_TEXT, L"x");
    app_->SetField(IDC_BOOT_FILE, work_ + L"\\boot.ini");
    app_->SetField(IDC_SAVE_FOLDER, save);
    app_->Click(IDC_APPLY_BUTTON);
    gui::Box box = app_->WaitBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(files::Utf8(box.caption), "Quorvex");
    std::wstring start = L"无法把映象文件[" + work_ + L"\\a.img]复制到[" + save + L"\\a.img]：";
    EXPECT_EQ(files::Utf8(box.text.substr(0, start.size())), files::Utf8(start));
    app_->Press(box.window, IDOK);
    EXPECT_FALSE(files::Exists(save + L"\\zentrix.exe"));
    EXPECT_EQ(files::ReadBytes(work_ + L"\\boot.ini"), XP_BOOT_INI);
}

}  // namespace
