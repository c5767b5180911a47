// The whole road on this machine: a disk whose FAT32 volume (loop device,
// fusefat) is a Wine drive; the Windows setup, driven through its window
// with the stand-in configurator, writes the image and the two boot files
// into a save folder there; the Linux zentrix patches those files with
// their real sectors; a GRUB rescue CD chainloads the boot record as the NT
// boot loader would, and FreeDOS boots from the image in QEMU.
//
// Run by the Windows build's test tree (tests/setup/road-boot), which names
// its Wine session and programs in QUORVEX_ROAD_*; skips without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "grub_rescue.h"
#include "host_tools.h"
#include "loop_disk.h"
#include "qemu_pc.h"
#include "run_process.h"
#include "work_dir.h"

namespace boot_tests {
namespace {

namespace fs = std::filesystem;
using testing_support::LoopDisk;
using testing_support::read_bytes;

// A Wine drive letter nothing else in the session uses.
constexpr const char* DRIVE = "q:";
constexpr const char* MARKER_END = "QUORVEX-FREEDOS-END";

std::string env_or_empty(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A Linux path as Wine sees it through its Z: drive.
std::string windows_path(const fs::path& path) {
    std::string text = "Z:" + path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The Wine session's programs, as the Windows test tree passes them.
struct Road {
    std::string wine_session, session, install, setup;
    std::string missing() const {
        if (wine_session.empty() || session.empty() || install.empty() || setup.empty())
            return "run through the Windows build's test tree (tests/setup/road-boot): no Wine session named";
        if (!fs::exists(fs::path(session) / "prefix" / "dosdevices"))
            return "the Wine session " + session + " has no prefix";
        return "";
    }
};

// Maps the drive letter to a folder in the session's prefix while it lives.
class WineDrive {
public:
    WineDrive(const std::string& session, const std::string& letter, const fs::path& target)
        : link_(fs::path(session) / "prefix" / "dosdevices" / letter) {
        std::error_code ec;
        fs::remove(link_, ec);
        fs::create_directory_symlink(target, link_);
    }
    ~WineDrive() {
        std::error_code ec;
        fs::remove(link_, ec);
    }
    WineDrive(const WineDrive&) = delete;
    WineDrive& operator=(const WineDrive&) = delete;

private:
    fs::path link_;
};

// The file in `folder` whose name is `name` in any case; empty when none.
fs::path find_name(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (lower(entry.path().filename().string()) == lower(name)) return entry.path();
    return {};
}

class SetupRoad : public testing::Test {
protected:
    void SetUp() override {
        road_ = {env_or_empty("QUORVEX_ROAD_WINE_SESSION"), env_or_empty("QUORVEX_ROAD_SESSION"),
                 env_or_empty("QUORVEX_ROAD_INSTALL"), env_or_empty("QUORVEX_ROAD_SETUP")};
        if (const std::string missing = road_.missing(); !missing.empty()) GTEST_SKIP() << missing;
        if (const std::string missing = LoopDisk::missing_prerequisite(); !missing.empty()) GTEST_SKIP() << missing;
        // The shared fixture, a FreeDOS boot disk (GPL), used from its place.
        fixture_ = fs::path(QUORVEX_SOURCE_DIR) / "../shared/fixtures/freedos-1440.img";
        if (!fs::exists(fixture_)) GTEST_SKIP() << "FreeDOS fixture absent: " << fixture_.string();
    }

    // The fixture with an AUTOEXEC.BAT that lists A: on COM1 between markers.
    fs::path freedos_image(const std::string& name) {
        const fs::path image = work_.path() / name;
        fs::copy_file(fixture_, image, fs::copy_options::overwrite_existing);
        const fs::path autoexec = work_.path() / "AUTOEXEC.BAT";
        std::ofstream(autoexec, std::ios::binary) << "@ECHO OFF\r\nECHO QUORVEX-FREEDOS-UP > COM1\r\nDIR A: > COM1\r\n"
                                                     "ECHO " << MARKER_END << " > COM1\r\n";
        const ToolResult copied = run_tool("mcopy -o -i " + shell_quote(image.string()) + " " +
                                           shell_quote(autoexec.string()) + " ::AUTOEXEC.BAT");
        EXPECT_EQ(copied.status, 0) << copied.output;
        return image;
    }

    // The Linux configurator patches the files the setup wrote, on the disk
    // as the FUSE daemon has written it out; then the disk as it stands is
    // booted: GRUB chainloads the boot record from the path given (on the
    // FAT32 volume), as the boot menu would, the image boots as A: and runs
    // its AUTOEXEC.
    void patch_and_boot(LoopDisk& disk, const fs::path& img, const fs::path& bin, const fs::path& dsk,
                        const std::string& chain_path) {
        disk.sync();
        testing_support::ProcessOptions options;
        options.environment = {{"ZENTRIX_DISKS", disk.image()}};
        const auto patched = testing_support::run_process(
            QUORVEX_ZENTRIX, {"-1", bin.string(), "-2", dsk.string(), "-i", img.string()}, options);
        ASSERT_EQ(patched.exit_code, 1) << patched.out << patched.err;
        std::printf("zentrix:\n%s\n", patched.out.c_str());
        EXPECT_NE(patched.out.find("-d: (hd0,0)"), std::string::npos) << patched.out;
        EXPECT_NE(patched.out.find("disk image size 1440k"), std::string::npos) << patched.out;

        disk.sync();
        const fs::path disk_copy = work_.path() / "disk.img";
        fs::copy_file(disk.image(), disk_copy, fs::copy_options::overwrite_existing);
        const fs::path cd = make_grub_chainloader_cd(work_.path(), "(hd0,msdos1)", chain_path);
        ASSERT_FALSE(cd.empty());
        QemuPc pc(work_.path(), boot_from_cd_args(disk_copy.string(), cd));
        ASSERT_TRUE(pc.running()) << pc.error();
        const bool ended = pc.wait_for([&] { return pc.serial().find(MARKER_END) != std::string::npos; },
                                       std::chrono::seconds(90));
        EXPECT_TRUE(ended) << "COM1:\n" << pc.serial();
        EXPECT_NE(pc.serial().find("Volume in drive A is FREEDOS"), std::string::npos) << pc.serial();
        EXPECT_NE(pc.serial().find("AUTOEXEC BAT"), std::string::npos) << pc.serial();
        std::printf("COM1:\n%s\n", pc.serial().c_str());
    }
    // Runs the window driver in the session; its result.
    testing_support::ProcessResult install_through_the_window(
        const std::string& image, const std::string& text, const std::string& boot_file,
        const std::string& save_folder, const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        testing_support::ProcessOptions options;
        options.environment = environment;
        return testing_support::run_process(
            road_.wine_session,
            {"run", road_.session, road_.install, windows_path(road_.setup), image, text, boot_file, save_folder},
            options);
    }

    Road road_;
    fs::path fixture_;
    testing_support::WorkDir work_;
};

TEST_F(SetupRoad, SetupFilesOnAFat32DrivePatchedByZentrixBootFreeDos) {
    // One primary FAT32 volume (about 32 MB) as a Wine drive.
    LoopDisk disk(2048 + 65536 + 2048, {{2048, 65536, "fat32", "", ""}});
    ASSERT_TRUE(disk.error().empty()) << disk.error();
    const fs::path mount = disk.partitions()[0].mount;
    const WineDrive drive(road_.session, DRIVE, mount);

    // The image somewhere else (Z:), the boot menu file on Z: too.
    const fs::path image = freedos_image("freedos.img");
    const fs::path boot_ini = work_.path() / "boot.ini";
    std::ofstream(boot_ini, std::ios::binary)
        << "[boot loader]\r\ntimeout=0\r\ndefault=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n"
           "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"Microsoft Windows XP\" "
           "/fastdetect\r\n";

    // The disk image plays the disk the machine starts from: where Wine can
    // tell the host's disk under Z: from Q:'s loop device, the setup would
    // rightly refuse a save folder on another disk than BOOT.ini's.
    const auto installed = install_through_the_window(windows_path(image), "FreeDOS by Quorvex",
                                                      windows_path(boot_ini), "Q:\\QBOOT",
                                                      {{"QUORVEX_DISK_NUMBERS", "Z:0;Q:0"}});
    ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
    std::printf("the setup, driven through its window:\n%s\n", installed.out.c_str());

    // What the setup left in the save folder: the image's copy and the two
    // boot files under its base name.
    const fs::path save = mount / "QBOOT";
    const fs::path img = find_name(save, "freedos.img");
    const fs::path bin = find_name(save, "freedos.bin");
    const fs::path dsk = find_name(save, "freedos.dsk");
    ASSERT_FALSE(img.empty() || bin.empty() || dsk.empty()) << "in " << save.string() << ":\n"
                                                             << run_tool("ls -la " + shell_quote(save.string())).output;
    EXPECT_TRUE(read_bytes(img) == read_bytes(image)) << "the image's copy differs from the image";
    EXPECT_TRUE(find_name(save, "zentrix.exe").empty()) << "the configurator was left in the save folder";
    std::ifstream menu_in(boot_ini, std::ios::binary);
    const std::string menu((std::istreambuf_iterator<char>(menu_in)), std::istreambuf_iterator<char>());
    EXPECT_NE(lower(menu).find("freedos.bin=\"freedos by quorvex\""), std::string::npos) << menu;

    patch_and_boot(disk, img, bin, dsk, "/" + save.filename().string() + "/" + bin.filename().string());
}

// The same road on the boot manager's side: Wine tells the setup it runs on
// Windows 7, a stand-in bcdedit.exe (the Windows tree's, in the prefix's
// system32 where the setup looks for the system's one) keeps the entry in
// its store, and GRUB chainloads the boot record from the partition and
// path the entry names, as the Windows Boot Manager would.
TEST_F(SetupRoad, BootManagerEntryPathBootsFreeDos) {
    const std::string bcdedit = env_or_empty("QUORVEX_ROAD_BCDEDIT");
    if (bcdedit.empty()) GTEST_SKIP() << "no stand-in bcdedit.exe named (QUORVEX_ROAD_BCDEDIT)";
    LoopDisk disk(2048 + 65536 + 2048, {{2048, 65536, "fat32", "", ""}});
    ASSERT_TRUE(disk.error().empty()) << disk.error();
    const fs::path mount = disk.partitions()[0].mount;
    const WineDrive drive(road_.session, DRIVE, mount);
    const fs::path system32 = fs::path(road_.session) / "prefix/drive_c/windows/system32";
    fs::copy_file(bcdedit, system32 / "bcdedit.exe", fs::copy_options::overwrite_existing);
    const std::string program = fs::path(road_.setup).filename().string();
    auto version = [&](const std::string& name) {
        return testing_support::run_process(road_.wine_session,
                                            {"run", road_.session, "reg", "add",
                                             "HKCU\\Software\\Wine\\AppDefaults\\" + program, "/v", "Version",
                                             "/d", name, "/f"});
    };
    ASSERT_EQ(version("win7").exit_code, 0);
    const fs::path store = work_.path() / "store.txt";
    std::ofstream(store, std::ios::binary) << "timeout\t0\norder\t{current}\n";

    const fs::path image = freedos_image("freedos.img");
    const auto installed = install_through_the_window(windows_path(image), "FreeDOS by Quorvex", "", "Q:\\QBOOT",
                                                      {{"STANDIN_BCD_STORE", windows_path(store)},
                                                       // The disk image plays the disk the machine starts from,
                                                       // where Wine tells Q:'s loop device from C:'s disk.
                                                       {"QUORVEX_DISK_NUMBERS", "C:0;Q:0"}});
    version("winxp");
    fs::remove(system32 / "bcdedit.exe");
    ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
    std::printf("the setup, driven through its window:\n%s\n", installed.out.c_str());

    // The entry as the store holds it: its partition and its path.
    std::ifstream store_in(store, std::ios::binary);
    const std::string entries((std::istreambuf_iterator<char>(store_in)), std::istreambuf_iterator<char>());
    std::printf("the stand-in's store:\n%s\n", entries.c_str());
    EXPECT_NE(entries.find("description=FreeDOS by Quorvex"), std::string::npos) << entries;
    EXPECT_NE(entries.find("application=bootsector"), std::string::npos) << entries;
    EXPECT_NE(entries.find("device=partition=Q:"), std::string::npos) << entries;
    const size_t at = entries.find("path=");
    ASSERT_NE(at, std::string::npos) << entries;
    std::string path = entries.substr(at + 5, entries.find_first_of("\t\n", at) - at - 5);
    std::replace(path.begin(), path.end(), '\\', '/');

    const fs::path save = mount / "QBOOT";
    const fs::path img = find_name(save, "freedos.img");
    const fs::path bin = find_name(save, "freedos.bin");
    const fs::path dsk = find_name(save, "freedos.dsk");
    ASSERT_FALSE(img.empty() || bin.empty() || dsk.empty()) << "in " << save.string();
    EXPECT_EQ(lower(path), lower("/" + save.filename().string() + "/" + bin.filename().string()));
    patch_and_boot(disk, img, bin, dsk, path);
}

}  // namespace
}  // namespace boot_tests
