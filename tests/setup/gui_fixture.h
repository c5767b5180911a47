// What the setup's window tests share: the build's programs as Windows
// sees them, the texts of the boxes, a fixture that starts the program in a
// folder of its own on D: and keeps pictures of a failure.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "files.h"
#include "gui_driver.h"
#include "resource.h"

namespace setup_gui {

using namespace std::chrono_literals;

// Build-tree paths as Windows sees them (through the Z: drive).
inline std::wstring WindowsPath(std::wstring path) {
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}
inline const std::wstring SETUP = WindowsPath(L"" QUORVEX_SETUP);
inline const std::wstring STANDIN_SETUP = WindowsPath(L"" QUORVEX_SETUP_STANDIN);
inline const std::wstring ARTIFACTS = WindowsPath(L"" QUORVEX_ARTIFACTS);
inline const std::wstring CHILD = WindowsPath(L"" QUORVEX_TEST_CHILD);
inline const std::wstring CONFIGURATOR = WindowsPath(L"" QUORVEX_CONFIGURATOR);  // with its version resource
inline const std::wstring CAPTION_ERROR = L"Quorvex";
inline const std::wstring CAPTION_INFO = L"＝^0^＝";
inline const std::wstring BOOT_INI_ON_D = L"D:\\BOOT.ini";
inline constexpr long SIZE_1440 = 1474560;
inline constexpr long SIZE_2880 = 2949120;

// The refusal of a file that is no image the setup takes: its path, the
// cause (naming its size), then what the setup takes.
inline std::wstring NotAnImage(const std::wstring& path, const std::wstring& cause) {
    return L"文件[" + path + L"]不是标准的启动映象文件：" + cause +
           L"。Quorvex 能启动 360 KB、720 KB、1.2 MB、1.44 MB、1.68 MB、1.72 MB 或 2.88 MB 的软盘映象；"
           L"1 MB 到 1 GB、大小为 512 字节扇区整数倍、有主引导记录且分区都在文件之内的硬盘映象；"
           L"以及以软盘或硬盘模拟启动的可启动光盘映象（.iso）。";
}
// The causes, each given the size as the setup writes it ("1,474,561").
inline std::wstring SizeOfNoImage(const std::wstring& size) {
    return L"它有 " + size + L" 字节，既不是软盘映象的大小，也不在 1 MB 到 1 GB 之间";
}
inline std::wstring PartOfASector(const std::wstring& size) {
    return L"它有 " + size + L" 字节，不是 512 字节扇区的整数倍";
}
inline std::wstring NoBootRecord(const std::wstring& size) {
    return L"它有 " + size + L" 字节，但第一个扇区不是主引导记录（第 510 字节处没有 55 AA）";
}
inline std::wstring NoPartition(const std::wstring& size) {
    return L"它有 " + size + L" 字节，但主引导记录中没有分区";
}
inline std::wstring PartitionPastTheEnd(const std::wstring& size) {
    return L"它有 " + size + L" 字节，但主引导记录中有分区超出了文件末尾";
}

// DiskBytes: size, the partition entry's first sector and count, whether
// sector 0 ends in 55 AA -> a disk of numbered sectors with that one
// partition (type 06h) in its master boot record.
inline std::string DiskBytes(size_t size, DWORD first, DWORD count, bool signature = true) {
    std::string bytes(size, '\0');
    for (size_t at = 0; at + 8 <= size; at += 512)
        std::snprintf(&bytes[at], 9, "%08lx", static_cast<unsigned long>(at / 512));
    for (size_t at = 446; at < 510; ++at) bytes[at] = '\0';
    bytes[446 + 4] = 0x06;
    for (int i = 0; i < 4; ++i) {
        bytes[446 + 8 + i] = static_cast<char>(first >> (8 * i));
        bytes[446 + 12 + i] = static_cast<char>(count >> (8 * i));
    }
    bytes[510] = signature ? '\x55' : '\0';
    bytes[511] = signature ? '\xAA' : '\0';
    return bytes;
}

inline const std::string XP_BOOT_INI =
    "[boot loader]\r\ntimeout=0\r\ndefault=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n"
    "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"Microsoft Windows XP\" /fastdetect\r\n";

// Waits up to the limit for the condition (the program handles posted
// messages in its own time).
template <class Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = 5s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Sleep(20);
    }
    return true;
}

inline std::string TestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/' || c == '.') c = '_';
    return name;
}

// While it lives, the shell's "open" of a file of the extension runs the
// test child, which records the name of the file it was given.
class FileTypeStandIn {
public:
    FileTypeStandIn(const std::wstring& extension, const std::wstring& record) : extension_(extension) {
        wchar_t previous[256] = {};
        LONG size = sizeof previous;
        if (RegQueryValueW(HKEY_CLASSES_ROOT, extension.c_str(), previous, &size) == ERROR_SUCCESS)
            previous_ = previous;
        std::wstring command = L"\"" + CHILD + L"\" record \"" + record + L"\" \"%1\"";
        RegSetValueW(HKEY_CLASSES_ROOT, (L"QuorvexTest" + extension + L"\\shell\\open\\command").c_str(), REG_SZ,
                     command.c_str(), 0);
        RegSetValueW(HKEY_CLASSES_ROOT, extension.c_str(), REG_SZ, (L"QuorvexTest" + extension).c_str(), 0);
    }
    ~FileTypeStandIn() {
        RegSetValueW(HKEY_CLASSES_ROOT, extension_.c_str(), REG_SZ, previous_.c_str(), 0);
        const std::wstring type = L"QuorvexTest" + extension_;
        for (const std::wstring& key : {type + L"\\shell\\open\\command", type + L"\\shell\\open", type + L"\\shell", type})
            RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
    }
    FileTypeStandIn(const FileTypeStandIn&) = delete;
    FileTypeStandIn& operator=(const FileTypeStandIn&) = delete;

private:
    std::wstring extension_, previous_;
};

class SetupGui : public ::testing::Test {
protected:
    void SetUp() override {
        files::RemoveTree(BOOT_INI_ON_D);
        files::RemoveTree(L"C:\\BOOT.ini");
        std::string name = TestName();
        work_ = files::FreshFolder(L"D:\\" + std::wstring(name.begin(), name.end()));
        viewers_ = std::make_unique<gui::ProcessesReaper>(L"hh.exe");
    }
    void TearDown() override {
        if (app_ && HasFailure()) {
            CreateDirectoryW(ARTIFACTS.c_str(), nullptr);
            std::string name = TestName();
            for (const std::wstring& shot : app_->Screenshots(ARTIFACTS, std::wstring(name.begin(), name.end())))
                std::printf("screenshot: %s\n", files::Utf8(shot).c_str());
        }
        if (app_) app_->Close();
        app_.reset();
        viewers_.reset();
    }

    // Keeps a picture of the screen (or of the window alone) under the name
    // in the folder that QUORVEX_PICTURES names (for the README and the
    // help); nothing without it.
    void Picture(const std::wstring& name, HWND window = nullptr) {
        wchar_t folder[MAX_PATH] = {};
        if (!app_ || GetEnvironmentVariableW(L"QUORVEX_PICTURES", folder, MAX_PATH) == 0) return;
        SetCursorPos(0, 0);  // no hover colours, no hints in the picture
        app_->Settle();
        Sleep(500);  // the last paints
        if (window != nullptr)
            gui::WindowPicture(window, std::wstring(folder) + L"\\" + name + L".bmp");
        else
            app_->Screenshots(folder, name);
    }

    // A copy of the setup program alone in the test's folder: no help file
    // lies beside it until the test puts one there.
    std::wstring SetupCopy() {
        std::wstring program = work_ + L"\\Quorvex.exe";
        EXPECT_TRUE(CopyFileW(SETUP.c_str(), program.c_str(), FALSE)) << "cannot copy the setup program";
        return program;
    }

    gui::SetupProcess& Start(const std::vector<std::wstring>& arguments = {},
                             const std::vector<std::pair<std::wstring, std::wstring>>& environment = {},
                             const std::wstring& program = SETUP) {
        app_ = std::make_unique<gui::SetupProcess>(program, arguments, environment, work_);
        EXPECT_NE(app_->WaitMain(), nullptr) << "the main window did not show";
        return *app_;
    }

    // Expects one message box with the text and caption and closes it.
    void ExpectBox(const std::wstring& text, const std::wstring& caption) {
        gui::Box box = app_->WaitBox();
        ASSERT_TRUE(box) << "no message box: expected " << files::Utf8(text);
        EXPECT_EQ(files::Utf8(box.text), files::Utf8(text));
        EXPECT_EQ(files::Utf8(box.caption), files::Utf8(caption));
        app_->Press(box.window, IDOK);
    }
    void ExpectNoBox() {
        app_->Settle();
        gui::Box box = app_->BoxWithin(700ms);
        EXPECT_FALSE(box) << "unexpected message box: " << files::Utf8(box.text);
        if (box) app_->Press(box.window, IDOK);
    }

    std::wstring work_;
    std::unique_ptr<gui::SetupProcess> app_;
    // No help viewer a test opened outlives it.
    std::unique_ptr<gui::ProcessesReaper> viewers_;
};


}  // namespace setup_gui
