// The choice of language and the texts it reads: Chinese for a Windows
// that speaks Chinese, English for every other, the switch above both; the
// resources of this program in both languages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Language.h"
#include "Texts.h"
#include "resource.h"

namespace {

struct ChoiceCase {
    const char* name;
    LANGID userUiLanguage;
    const wchar_t* forced;
    UiLanguage expected;
};

class LanguageChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(LanguageChoice, FollowsTheUiLanguageUnlessForced) {
    const ChoiceCase& c = GetParam();
    EXPECT_EQ(LanguageFor(c.userUiLanguage, c.forced), c.expected);
}

constexpr LANGID ZH_CN = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
constexpr LANGID ZH_TW = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL);
constexpr LANGID ZH_HK = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_HONGKONG);
constexpr LANGID EN_US = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
constexpr LANGID EN_GB = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK);
constexpr LANGID DE_DE = MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN);
constexpr LANGID JA_JP = MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN);

INSTANTIATE_TEST_SUITE_P(
    Table, LanguageChoice,
    ::testing::Values(ChoiceCase{"chinese_prc", ZH_CN, L"", UiLanguage::Chinese},
                      ChoiceCase{"chinese_taiwan", ZH_TW, L"", UiLanguage::Chinese},
                      ChoiceCase{"chinese_hong_kong", ZH_HK, L"", UiLanguage::Chinese},
                      ChoiceCase{"english_us", EN_US, L"", UiLanguage::English},
                      ChoiceCase{"english_uk", EN_GB, L"", UiLanguage::English},
                      ChoiceCase{"german", DE_DE, L"", UiLanguage::English},
                      ChoiceCase{"japanese", JA_JP, L"", UiLanguage::English},
                      ChoiceCase{"neutral", MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), L"", UiLanguage::English},
                      ChoiceCase{"forced_chinese_on_english", EN_US, L"zh", UiLanguage::Chinese},
                      ChoiceCase{"forced_english_on_chinese", ZH_CN, L"en", UiLanguage::English},
                      ChoiceCase{"forced_in_capitals", JA_JP, L"ZH", UiLanguage::Chinese},
                      ChoiceCase{"unknown_value_ignored", ZH_CN, L"fr", UiLanguage::Chinese},
                      ChoiceCase{"unknown_value_ignored_on_english", DE_DE, L"chinese", UiLanguage::English}),
    [](const auto& info) { return std::string(info.param.name); });

// The texts in each language come from that language's table, whatever
// the running system speaks; the English default menu text is plain ASCII
// (every ANSI code page holds it, so BOOT.ini can carry it anywhere).
TEST(LanguageTexts, EachLanguageReadsItsOwnTable) {
    EXPECT_EQ(LoadTextIn(IDS_INSTALL_OK, UiLanguage::Chinese), L"设置成功");
    EXPECT_EQ(LoadTextIn(IDS_INSTALL_OK, UiLanguage::English), L"Installed successfully");
    // The last id of a block and the first of the next: the walk through a
    // block of sixteen texts.
    EXPECT_EQ(LoadTextIn(IDS_RESOURCE_MISSING, UiLanguage::English), L"Resource %s not found");  // 15
    EXPECT_EQ(LoadTextIn(IDS_CREATE_FILE_FAILED, UiLanguage::English), L"Cannot create file \"%s\". %s");  // 16
    EXPECT_EQ(LoadTextIn(IDS_DEFAULT_CAPTION, UiLanguage::Chinese), L"＝^0^＝");
    EXPECT_EQ(LoadTextIn(IDS_DEFAULT_CAPTION, UiLanguage::English), L"=^0^=");
    EXPECT_EQ(LoadTextIn(IDS_HINT_BOOT_MANAGER_MENU, UiLanguage::English),
              L"Show the entries of the Windows Boot Manager");
    EXPECT_EQ(LoadTextIn(999, UiLanguage::English), L"");

    std::wstring menuText = LoadTextIn(IDS_DEFAULT_MENU_TEXT, UiLanguage::English);
    ASSERT_FALSE(menuText.empty());
    for (wchar_t c : menuText) EXPECT_LT(c, 0x80) << "not ASCII: " << static_cast<int>(c);
    EXPECT_EQ(LoadTextIn(IDS_DEFAULT_MENU_TEXT, UiLanguage::Chinese), L"由Quorvex启动");
}

// The menu bar's titles of a menu template.
std::vector<std::wstring> MenuTitles(const void* menuTemplate) {
    std::vector<std::wstring> titles;
    HMENU menu = LoadMenuIndirectW(menuTemplate);
    for (int i = 0, count = GetMenuItemCount(menu); i < count; ++i) {
        wchar_t text[128] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
        titles.emplace_back(text);
    }
    if (menu != nullptr) DestroyMenu(menu);
    return titles;
}

// The editor's menu and the windows' templates are found by language too,
// not by what the system would pick.
TEST(LanguageTexts, MenusAndWindowsComeInTheLanguageAsked) {
    EXPECT_EQ(MenuTitles(LanguageResource(RT_MENU, MAKEINTRESOURCEW(IDM_EDIT), UiLanguage::Chinese)),
              (std::vector<std::wstring>{L"文件(&F)", L"关于(&G)"}));
    EXPECT_EQ(MenuTitles(LanguageResource(RT_MENU, MAKEINTRESOURCEW(IDM_EDIT), UiLanguage::English)),
              (std::vector<std::wstring>{L"&File", L"&Help"}));
    const void* chinese = LanguageResource(RT_DIALOG, MAKEINTRESOURCEW(IDD_MAIN), UiLanguage::Chinese);
    const void* english = LanguageResource(RT_DIALOG, MAKEINTRESOURCEW(IDD_MAIN), UiLanguage::English);
    ASSERT_NE(chinese, nullptr);
    ASSERT_NE(english, nullptr);
    EXPECT_NE(chinese, english);
    EXPECT_EQ(LanguageResource(RT_DIALOG, MAKEINTRESOURCEW(999), UiLanguage::English), nullptr);
}

TEST(LanguageTexts, EachLanguageHasItsHelpFile) {
    EXPECT_EQ(HelpFileSuffix(UiLanguage::Chinese), L".chm");
    EXPECT_EQ(HelpFileSuffix(UiLanguage::English), L"-en.chm");
}

// A program saved under another name (as a browser saves a second
// download) looks for its own name first, then for the shipped one.
TEST(LanguageTexts, RenamedProgramLooksForTheShippedHelpToo) {
    EXPECT_EQ(HelpFilesFor(L"C:\\dl\\Quorvex (1).exe", UiLanguage::Chinese),
              (std::vector<std::wstring>{L"C:\\dl\\Quorvex (1).chm", L"C:\\dl\\Quorvex.chm"}));
    EXPECT_EQ(HelpFilesFor(L"C:\\a.b\\setup", UiLanguage::English),
              (std::vector<std::wstring>{L"C:\\a.b\\setup-en.chm", L"C:\\a.b\\Quorvex-en.chm"}));
    EXPECT_EQ(HelpFilesFor(L"D:\\Quorvex.exe", UiLanguage::Chinese),
              (std::vector<std::wstring>{L"D:\\Quorvex.chm", L"D:\\Quorvex.chm"}));
}

}  // namespace
