// The diagnostic hard disk (boot/diagnostic/diag_hd.asm) on QEMU's own disk
// (the reference) and installed with zentrix, booted through the GRUB
// rescue CD on QEMU pc, q35 and Bochs: its lines against the image's own
// values and 81h's sector 0 against the loop disk's.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "bochs_pc.h"
#include "grub_rescue.h"
#include "hard_disk_installed.h"
#include "qemu_pc.h"

namespace boot_tests {
namespace {


// The diagnostic hard disk: its program (boot/diagnostic/diag_hd.asm) in
// sectors 0.., the rest bytes of a seeded generator; 32 cylinders of 16
// heads of 63 sectors, as its partition's end CHS values say.
constexpr std::size_t kDiagSectors = 32 * 16 * 63;

fs::path diag_hard_disk(const fs::path& work) {
    testing_support::Bytes image = read_bytes(QUORVEX_DIAG_HD_PROGRAM);
    std::uint32_t x = 0x2545f491;
    for (std::size_t i = image.size(); i < kDiagSectors * 512; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        image.push_back(static_cast<std::uint8_t>(x));
    }
    const fs::path path = work / "diag-hd.img";
    write_bytes(path, image);
    return path;
}

// The CRC-32 (zlib's) of what `command` prints, read from gzip's trailer:
// upper-case hex, as the program prints it.
std::string crc32_of(const std::string& command) {
    const ToolResult crc = run_tool(command + " | gzip -c | tail -c 8 | od -An -tx4 -N4 | tr -d ' \\n' | tr a-f A-F");
    EXPECT_EQ(crc.status, 0) << crc.output;
    return crc.output;
}

// The program's lines by their first word after "HDDIAG", each as its
// NAME=VALUE words (and "line" the whole line).
using DiagLines = std::map<std::string, std::map<std::string, std::string>>;

DiagLines diag_lines(const std::string& serial) {
    DiagLines lines;
    std::istringstream in(serial);
    for (std::string line; std::getline(in, line);) {
        std::erase(line, '\r');
        const std::size_t at = line.find("HDDIAG ");
        if (at == std::string::npos) continue;
        std::istringstream words(line.substr(at + 7));
        std::string key, word;
        words >> key;
        auto& fields = lines[key.substr(0, key.find('='))];
        fields["line"] = line.substr(at);
        if (key.find('=') != std::string::npos) fields[key.substr(0, key.find('='))] = key.substr(key.find('=') + 1);
        while (words >> word)
            if (const std::size_t eq = word.find('='); eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return lines;
}

// What the emulated drive must answer for the diagnostic disk `image`, the
// machine having one disk of its own, whose sector 0 is `real_disk`'s.
void expect_emulated_disk(const DiagLines& d, const fs::path& image, const std::string& real_disk) {
    auto field = [&](const char* line, const char* name) {
        const auto it = d.find(line);
        return it == d.end() || !it->second.count(name) ? std::string("(none)") : it->second.at(name);
    };
    const std::string whole = crc32_of("cat " + shell_quote(image.string()));
    const std::string sectors = std::to_string(kDiagSectors);
    const std::pair<const char*, const char*> cf_zero[] = {{"08", "CF"}, {"15", "CF"}, {"41", "CF"}, {"48", "CF"},
                                                         {"chs", "CF"}, {"lba", "CF"}, {"81", "CF"}};
    for (const auto& [line, name] : cf_zero) EXPECT_EQ(field(line, name), "0") << line;
    EXPECT_EQ(field("drive", "drive"), "80");
    EXPECT_EQ(field("08", "CX"), "1F3F") << "31 cylinders up, 63 sectors";
    EXPECT_EQ(field("08", "DX"), "0F02") << "15 heads up, two hard disks";
    EXPECT_EQ(field("15", "AX").substr(0, 2), "03") << "a hard disk";
    EXPECT_EQ(field("15", "CX") + field("15", "DX"), "00007E00") << "its sectors";
    EXPECT_EQ(field("41", "BX"), "AA55");
    EXPECT_TRUE(std::stoul("0" + field("41", "CX").substr(0, 4), nullptr, 16) & 1) << "packet functions";
    EXPECT_EQ(field("48", "cyl"), "00000020");
    EXPECT_EQ(field("48", "heads"), "00000010");
    EXPECT_EQ(field("48", "spt"), "0000003F");
    EXPECT_EQ(field("48", "sectors"), "0000000000007E00");
    EXPECT_EQ(field("48", "bps"), "0200");
    EXPECT_EQ(field("chs", "sectors") + " " + field("chs", "crc"), sectors + " " + whole) << "read by CHS";
    EXPECT_EQ(field("lba", "sectors") + " " + field("lba", "crc"), sectors + " " + whole) << "read by packets";
    EXPECT_EQ(field("write", "line"), "HDDIAG write OK");
    EXPECT_EQ(field("81", "crc"), crc32_of("head -c 512 " + shell_quote(real_disk))) << "81h is the real disk";
    EXPECT_TRUE(d.count("done"));
}

// The reference: the program on QEMU's own disk reads all of it both ways
// and writes its last sector (SeaBIOS's own geometry leaves a cylinder out).
TEST(DiagHardDiskOnOwnDrive, ReadsTheWholeDiskAndWrites) {
    testing_support::WorkDir work;
    const fs::path image = diag_hard_disk(work.path());
    QemuPc pc(work.path(), {"-drive", "file=" + image.string() + ",format=raw,snapshot=on"});
    ASSERT_TRUE(pc.running()) << pc.error();
    pc.wait_for([&] { return pc.serial().find("HDDIAG done") != std::string::npos; }, std::chrono::seconds(120));
    const DiagLines d = diag_lines(pc.serial());
    ASSERT_TRUE(d.count("done")) << pc.serial();
    EXPECT_EQ(d.at("lba").at("crc"), crc32_of("cat " + shell_quote(image.string()))) << pc.serial();
    EXPECT_EQ(d.at("lba").at("sectors"), std::to_string(kDiagSectors));
    EXPECT_EQ(d.at("write").at("line"), "HDDIAG write OK");
}

class DiagHardDisk : public HardDiskInstalled<48>, public testing::WithParamInterface<InstallCase> {};

TEST_P(DiagHardDisk, EmulatedDriveAnswersAsTheImageAndPassesOn81h) {
    const InstallCase& c = GetParam();
    if (c.machine == nullptr)
        if (const std::string missing = BochsPc::missing_prerequisite(); !missing.empty()) GTEST_SKIP() << missing;
    const fs::path image = diag_hard_disk(work_.path());
    const std::string boot_record = install(c.volume, std::string("dg") + c.name, "diag", image.string());
    ASSERT_FALSE(HasFailure()) << "zentrix installed the image";
    const std::string disk = synced_disk();
    const fs::path cd = make_grub_chainloader_cd(work_.path(), kRoots[c.volume], boot_record);
    ASSERT_FALSE(cd.empty());
    std::string serial;
    if (c.machine != nullptr) {
        std::vector<std::string> args = {"-machine", c.machine, "-m", std::to_string(c.mb)};
        const auto cd_args = boot_from_cd_args(disk, cd);
        args.insert(args.end(), cd_args.begin(), cd_args.end());
        QemuPc pc(work_.path(), args);
        ASSERT_TRUE(pc.running()) << pc.error();
        pc.wait_for([&] { return pc.serial().find("HDDIAG done") != std::string::npos; }, std::chrono::seconds(180));
        serial = pc.serial();
    } else {
        BochsPc pc(work_.path(), disk, cd);
        ASSERT_TRUE(pc.running());
        pc.wait_for([&] { return pc.serial().find("HDDIAG done") != std::string::npos; }, std::chrono::seconds(400));
        serial = pc.serial() + "\nBochs:\n" + pc.log().substr(0, 4000);
    }
    expect_emulated_disk(diag_lines(serial), image, disk);
    if (HasFailure()) ADD_FAILURE() << "COM1:\n" << serial;
}

INSTANTIATE_TEST_SUITE_P(Installs, DiagHardDisk,
                         testing::Values(InstallCase{"Fat32Pc", "", 0, "pc", 64},
                                         InstallCase{"NtfsPc", "", 1, "pc", 64},
                                         InstallCase{"Fat32Q35", "", 0, "q35", 64},
                                         InstallCase{"NtfsBochs", "", 1, nullptr, 64}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace boot_tests
