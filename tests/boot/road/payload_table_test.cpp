// Payloads that no one here wrote, each booted from QEMU's own floppy drive
// and through an install (zentrix on the loop disk, chainloaded by the GRUB
// rescue CD), whose COM1 lines must be the same:
// - the FreeDOS fixture, plain and with HimemX (its default method, the
//   keyboard controller's, the BIOS's; DOS=HIGH), copying a data file on A:
//   and checking the copy with MEMFILL.COM, on 4, 16 and 64 MB machines;
// - a GRUB floppy made here from grub-pc-bin (its boot sector and core image
//   on a FAT floppy), a second real boot loader that reads the drive through
//   INT 13h and handles A20 itself: its grub.cfg prints the MD5 of a file.
#include <gtest/gtest.h>

#include <sstream>

#include "grub_rescue.h"
#include "installed.h"
#include "qemu_pc.h"

namespace boot_tests {
namespace {

constexpr std::size_t kDataBytes = 512 * 1024;
// The shared fixtures, used here, not copied: freedos-1440.img (FreeDOS,
// GPL) and himemx/HimemX.exe (HimemX 3.35, from FreeDOS HIMEM: GPL and/or
// Artistic licence, its own changes public domain).
const fs::path kFixtures = fs::path(QUORVEX_SOURCE_DIR) / "../shared/fixtures";

// Byte i of DATA.BIN, as MEMFILL.COM checks it.
testing_support::Bytes data_file() {
    testing_support::Bytes data(kDataBytes);
    for (std::size_t i = 0; i < kDataBytes; ++i) data[i] = static_cast<std::uint8_t>(i + 7 * (i / 512));
    return data;
}

void put(const fs::path& image, const fs::path& file, const std::string& name) {
    const ToolResult copied = run_tool("mcopy -o -i " + shell_quote(image.string()) + " " +
                                       shell_quote(file.string()) + " ::" + name);
    ASSERT_EQ(copied.status, 0) << copied.output;
}

void put_text(const fs::path& image, const fs::path& work, const std::string& name, const std::string& text) {
    std::ofstream(work / name, std::ios::binary) << text;
    put(image, work / name, name);
}

// The FreeDOS fixture that copies DATA.BIN on A:, puts the copy in its
// place and has MEMFILL.COM check it; HimemX loaded with `himemx` as its
// switches unless null. Empty when a fixture is absent.
fs::path freedos_payload(const fs::path& work, const char* himemx) {
    const fs::path freedos = kFixtures / "freedos-1440.img", manager = kFixtures / "himemx/HimemX.exe";
    if (!fs::exists(freedos) || (himemx != nullptr && !fs::exists(manager))) return {};
    const fs::path image = work / "payload.img";
    fs::copy_file(freedos, image, fs::copy_options::overwrite_existing);
    write_bytes(work / "DATA.BIN", data_file());
    put(image, work / "DATA.BIN", "DATA.BIN");
    put(image, QUORVEX_MEMFILL, "MEMFILL.COM");
    put_text(image, work, "AUTOEXEC.BAT",
             "@ECHO OFF\r\nCOPY A:\\DATA.BIN A:\\BACK.BIN > NUL\r\nDEL A:\\DATA.BIN\r\nREN A:\\BACK.BIN DATA.BIN\r\n"
             "MEMFILL > COM1\r\n");
    std::string config = "SWITCHES=/N\r\n";
    if (himemx != nullptr) {
        put(image, manager, "HIMEMX.EXE");
        config += std::string("DEVICE=A:\\HIMEMX.EXE ") + himemx + "\r\n";
    }
    put_text(image, work, "CONFIG.SYS", config + "DOS=HIGH\r\nFILES=20\r\nBUFFERS=20\r\nSHELL=A:\\COMMAND.COM /E:512 /P\r\n");
    return image;
}

// A FAT floppy that GRUB boots: grub-mkimage's core image in the volume's
// reserved sectors after GRUB's boot sector (which keeps the volume's
// parameter block), an embedded config that turns COM1 on and runs
// /boot/grub/grub.cfg, which prints the MD5 of /data.bin. Empty, with the
// reason in `why`, when GRUB's tools are missing.
fs::path grub_payload(const fs::path& work, std::string& why) {
    const fs::path modules = "/usr/lib/grub/i386-pc";
    if (!fs::exists(modules / "boot.img") || run_tool("command -v grub-mkimage").status != 0) {
        why = "grub-pc-bin (grub-mkimage, " + (modules / "boot.img").string() + ") absent";
        return {};
    }
    std::ofstream(work / "early.cfg") << "serial --unit=0 --speed=9600\nterminal_output serial\nset root=(fd0)\n"
                                         "configfile /boot/grub/grub.cfg\n";
    std::ofstream(work / "grub.cfg") << "echo GRUB-UP\nmd5sum /data.bin\necho GRUB-END\nhalt\n";
    const fs::path core = work / "core.img", image = work / "grub.img";
    ToolResult made = run_tool("grub-mkimage -O i386-pc -o " + shell_quote(core.string()) + " -c " +
                               shell_quote((work / "early.cfg").string()) +
                               " -p '(fd0)/boot/grub' biosdisk fat serial terminal echo configfile hashsum gcry_md5 halt");
    EXPECT_EQ(made.status, 0) << made.output;
    const auto core_bytes = read_bytes(core);
    const std::size_t core_sectors = (core_bytes.size() + 511) / 512;
    fs::remove(image);
    made = run_tool("mkfs.fat -C -R " + std::to_string(core_sectors + 1) + " -n GRUBFD " + shell_quote(image.string()) +
                    " 1440 && mmd -i " + shell_quote(image.string()) + " ::boot ::boot/grub");
    EXPECT_EQ(made.status, 0) << made.output;
    write_bytes(work / "data.bin", data_file());
    put(image, work / "grub.cfg", "boot/grub/grub.cfg");
    put(image, work / "data.bin", "data.bin");
    auto bytes = read_bytes(image);
    const auto boot = read_bytes(modules / "boot.img");
    std::copy(boot.begin(), boot.begin() + 3, bytes.begin());               // its jump
    std::copy(boot.begin() + 0x5a, boot.begin() + 0x200, bytes.begin() + 0x5a);  // its code
    std::copy(core_bytes.begin(), core_bytes.end(), bytes.begin() + 512);
    write_bytes(image, bytes);
    return image;
}

// The payload's lines on COM1: MEMFILL.COM's check of the copy and its end,
// or everything GRUB printed (its screen codes left out).
std::vector<std::string> payload_lines(const std::string& serial) {
    std::vector<std::string> lines;
    std::istringstream in(serial);
    for (std::string line; std::getline(in, line);) {
        std::erase(line, '\r');
        if (const auto grub = line.find("GRUB-UP"); grub != std::string::npos) line = line.substr(grub);
        if (line.rfind("QVMEM data", 0) == 0 || line == "QVMEM END" || line.rfind("GRUB-", 0) == 0 ||
            line.find("/data.bin") != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

struct PayloadCase {
    const char* name;
    const char* himemx;  // HimemX's switches; null: none
    bool grub;
    int mb;
    int volume;
    const char* root;
};

void PrintTo(const PayloadCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> boot_payload(const fs::path& dir, std::vector<std::string> args, int mb,
                                      const std::string& end) {
    fs::create_directories(dir);
    args.insert(args.end(), {"-m", std::to_string(mb)});
    QemuPc pc(dir, args);
    EXPECT_TRUE(pc.running()) << pc.error();
    const bool done = pc.wait_for([&] { return pc.serial().find(end) != std::string::npos; }, std::chrono::seconds(120));
    if (!done) {
        std::string screen;
        for (const std::string& row : pc.screen()) screen += row + "\n";
        ADD_FAILURE() << "COM1:\n" << pc.serial() << "\nscreen:\n" << screen;
    }
    return payload_lines(pc.serial());
}

class PayloadTable : public Installed, public testing::WithParamInterface<PayloadCase> {};

TEST_P(PayloadTable, SameLinesThroughAnInstallAsFromTheFloppyDrive) {
    const PayloadCase& c = GetParam();
    std::string why = "FreeDOS or HimemX fixture absent under ../shared/fixtures";
    const fs::path image = c.grub ? grub_payload(work_.path(), why) : freedos_payload(work_.path(), c.himemx);
    if (image.empty()) GTEST_SKIP() << why;
    const std::string end = c.grub ? "GRUB-END" : "QVMEM END";

    const auto on_drive = boot_payload(work_.path() / "floppy",
                                       {"-drive", "file=" + image.string() + ",format=raw,if=floppy,snapshot=on", "-boot", "a"},
                                       c.mb, end);
    if (c.grub) {
        const ToolResult sum = run_tool("md5sum " + shell_quote((work_.path() / "data.bin").string()));
        ASSERT_EQ(on_drive.size(), 3u) << testing::PrintToString(on_drive);
        EXPECT_EQ(on_drive[1].substr(0, 32), sum.output.substr(0, 32)) << "GRUB read the file as it is";
    } else {
        const std::vector<std::string> copied = {"QVMEM data OK bytes=00080000", "QVMEM END"};
        EXPECT_EQ(on_drive, copied) << "the copy checked on the floppy drive";
    }

    const std::string boot_record = install(c.volume, std::string("pl") + c.name, "payload", image.string());
    const fs::path cd = make_grub_chainloader_cd(work_.path(), c.root, boot_record);
    ASSERT_FALSE(cd.empty());
    EXPECT_EQ(boot_payload(work_.path() / "install", boot_from_cd_args(disk_copy(), cd), c.mb, end), on_drive);
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, PayloadTable,
    testing::Values(PayloadCase{"FreeDos", nullptr, false, 16, 0, "(hd0,msdos1)"},
                    PayloadCase{"HimemX", "", false, 16, 0, "(hd0,msdos1)"},
                    // a 1.44 MB image beside HimemX on a 4 MB machine: nothing taken twice
                    PayloadCase{"HimemXOn4Mb", "", false, 4, 0, "(hd0,msdos1)"},
                    PayloadCase{"HimemXKbcFat32On16Mb", "/METHOD:KBC", false, 16, 0, "(hd0,msdos1)"},
                    PayloadCase{"HimemXKbcFat32On64Mb", "/METHOD:KBC", false, 64, 0, "(hd0,msdos1)"},
                    PayloadCase{"HimemXKbcNtfsOn16Mb", "/METHOD:KBC", false, 16, 2, "(hd0,msdos6)"},
                    PayloadCase{"HimemXKbcNtfsOn64Mb", "/METHOD:KBC", false, 64, 2, "(hd0,msdos6)"},
                    PayloadCase{"HimemXBios", "/METHOD:BIOS", false, 16, 0, "(hd0,msdos1)"},
                    PayloadCase{"GrubFloppy", nullptr, true, 16, 0, "(hd0,msdos1)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace boot_tests
