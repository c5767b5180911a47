// The real zentrix program run as a child process: its command line, echo
// lines, usage text, messages and exit codes. Natively and, built for
// Windows, under Wine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "cause_lines.h"
#include "device_words.h"
#include "run_process.h"
#include "work_dir.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string zentrix = QUORVEX_ZENTRIX;

const std::string usage_text =
    "zentrix -1 stage1 -2 stage2 -i dos.img \n"
    "       -1 c:\\boot\\stage1 : boot sector \n"
    "       -2 c:\\boot\\stage2 : secondary boot loader\n"
    "       -i c:\\boot\\floppy.img         : floppy disk image file\n"
    "Or \n"
    "zentrix -d device -1 stage1 -2 stage2 -i dos.img \n"
    "       -d (hd0,0)      : partition where the files are  C = (hd0,0) D=(hd0,4)\n"
    "       -1 c:\\boot\\stage1 : boot sector\n"
    "       -2 c:\\boot\\stage2 : secondary boot loader\n"
    "       -i c:\\boot\\floppy.img         : floppy disk image file\n";

const std::string long_path = "x/" + std::string(300, 'a') + ".dsk";

struct RefusalCase {
    const char* name;
    std::vector<std::string> args;
    std::string out;  // line ends as "\n"; the text mode of Windows adds "\r"
    std::string err;
};

class Refusals : public testing::TestWithParam<RefusalCase> {};

std::string echo(const std::string& device, const std::string& s1, const std::string& s2, const std::string& image) {
    return "Your Command Parameters Are :\n-d: " + device + "\n-1: " + s1 + "\n-2: " + s2 + "\n-i: " + image + "\n";
}

std::string absolute(const fs::path& dir, const std::string& name) {
    std::string text = (dir / name).string();
    for (char& c : text)
        if (c == '\\') c = '/';
#ifdef _WIN32
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
#endif
    return text;
}

}  // namespace

TEST_P(Refusals, PrintAndExitZero) {
    const ProcessResult run = run_process(zentrix, GetParam().args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, text_lines(GetParam().out));
    EXPECT_EQ(run.err, text_lines(GetParam().err));
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, Refusals,
    testing::Values(
        RefusalCase{"help", {"-h"}, usage_text, ""},
        RefusalCase{"help_after_paths", {"-1", "a.bin", "-h", "-2", "b.dsk"}, usage_text, ""},
        RefusalCase{"unknown_option", {"-x"}, "unknown option '?'\n" + usage_text, "unknown option -- x\n"},
        RefusalCase{"unknown_in_a_cluster", {"-hx"}, usage_text, ""},
        RefusalCase{"unknown_after_help_letter", {"-xh"}, "unknown option '?'\n" + usage_text, "unknown option -- x\n"},
        RefusalCase{"missing_value", {"-1", "a.bin", "-2"}, "unknown option '?'\n" + usage_text,
                    "option requires an argument -- 2\n"},
        RefusalCase{"over_long_stage1", {"-1", long_path, "-2", "b.dsk"},
                    "invalid path \n-1: " + long_path + "\n-2: b.dsk\n-i: (null)\n", ""},
        RefusalCase{"over_long_image", {"-1", "a.bin", "-2", "b.dsk", "-i", long_path},
                    "invalid path \n-1: a.bin\n-2: b.dsk\n-i: " + long_path + "\n", ""},
        RefusalCase{"over_long_default_stage2", {"-1", long_path},
                    "invalid path \n-1: " + long_path + "\n-2: c:\\boot\\stage2\n-i: (null)\n", ""},
        // -V, beside the usage's options: the release's version (the file
        // VERSION), wherever it stands; nothing is installed.
        RefusalCase{"version", {"-V"}, "zentrix (Quorvex) " QUORVEX_VERSION "\n", ""},
        RefusalCase{"version_after_paths", {"-1", "a.bin", "-2", "b.dsk", "-V", "-i", "c.img"},
                    "zentrix (Quorvex) " QUORVEX_VERSION "\n", ""},
        RefusalCase{"version_in_a_cluster", {"-Vh"}, "zentrix (Quorvex) " QUORVEX_VERSION "\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The echo lines come first, with the normalised paths; a run whose boot
// record does not exist ends there, naming it.
struct EchoCase {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the work folder's absolute path
    std::string device, stage1, stage2, image;
};

class EchoLines : public testing::TestWithParam<EchoCase> {};

TEST_P(EchoLines, ComeFirstAndNameTheNormalisedPaths) {
    WorkDir dir;
    const std::string at = absolute(dir.path(), "");
    auto fill = [&](std::string text) {
        if (auto p = text.find('@'); p != std::string::npos) text.replace(p, 1, at);
        return text;
    };
    std::vector<std::string> args;
    for (const auto& a : GetParam().args) args.push_back(fill(a));
    ProcessOptions options;
    options.working_dir = dir.path().string();
    const ProcessResult run = run_process(zentrix, args, options);

    EXPECT_EQ(run.exit_code, 0);
    const std::string head = text_lines(echo(GetParam().device, fill(GetParam().stage1), fill(GetParam().stage2),
                                             fill(GetParam().image)));
    EXPECT_EQ(run.out.substr(0, head.size()), head) << run.out;
    const std::string tail =
        text_lines("the boot record " + fill(GetParam().stage1) + cause::DOES_NOT_EXIST +
                   "\nconfiguring stage1 failed\n");
    ASSERT_GE(run.out.size(), tail.size());
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, EchoLines,
    testing::Values(
        EchoCase{"device_given", {"-d", "(hd0,4)", "-1", "a.bin", "-2", "b.dsk"}, "(hd0,4)", "@a.bin", "@b.dsk", "(null)"},
        EchoCase{"later_option_wins",
                 {"-d", "(hd0,1)", "-1", "x.bin", "-d", "(hd0,4)", "-1", "a.bin", "-2", "b.dsk", "-i", "c.img"},
                 "(hd0,4)", "@a.bin", "@b.dsk", "@c.img"},
        EchoCase{"value_glued_to_letter", {"-d(hd1,0)", "-1a.bin", "-2b.dsk"}, "(hd1,0)", "@a.bin", "@b.dsk", "(null)"},
        EchoCase{"parsing_stops_at_a_word", {"-d", "(hd0,4)", "-1", "a.bin", "-2", "b.dsk", "word", "-d", "(hd0,9)"},
                 "(hd0,4)", "@a.bin", "@b.dsk", "(null)"},
#ifdef _WIN32
        EchoCase{"dots_folded", {"-d", "(hd0,0)", "-1", "sub/../a.bin", "-2", "./b.dsk"}, "(hd0,0)", "@a.bin",
                 "@b.dsk", "(null)"},
        // Windows names ignore case: the paths are lower-cased.
        EchoCase{"backslashes_and_capitals", {"-d", "(hd0,0)", "-1", "C:\\BOOT\\MYFLOP~1.BIN", "-2", "Sub\\B.DSK"},
                 "(hd0,0)", "c:/boot/myflop~1.bin", "@sub/b.dsk", "(null)"}
#else
        // ".." as the system walks it: through a folder that is not
        // there, the path does not exist and is left as given.
        EchoCase{"dots_of_a_missing_folder_kept", {"-d", "(hd0,0)", "-1", "sub/../a.bin", "-2", "./b.dsk"}, "(hd0,0)",
                 "@sub/../a.bin", "@b.dsk", "(null)"},
        // Linux names keep their case, and a backslash is one of their
        // characters.
        EchoCase{"backslashes_and_capitals", {"-d", "(hd0,0)", "-1", "Sub\\MYFLOP~1.BIN", "-2", "/Boot\\B.DSK"},
                 "(hd0,0)", "@Sub\\MYFLOP~1.BIN", "/Boot\\B.DSK", "(null)"}
#endif
        ),
    [](const auto& info) { return std::string(info.param.name); });

// Without -d the volume mapping is asked; when it can't answer, its error
// line comes first and the run goes on with (hd0,0).
TEST(VolumeMapping, FailureShowsTheErrorLineAndKeepsTheDefaultDevice) {
#ifdef _WIN32
    // Wine opens a drive's volume but knows no partition information.
    const std::string stage2 = "c:/boot/b.dsk";
    const std::string detail = "ioctl failed";
#else
    // A tmpfs has no block device under it.
    const std::string stage2 = "/dev/shm/quorvex-absent/b.dsk";
    const std::string detail = OPEN_CALL + "\\(" + stage2 + "\\) failed";
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";
#endif
    const ProcessResult run = run_process(zentrix, {"-1", stage2, "-2", stage2});
    EXPECT_EQ(run.exit_code, 0);
    // "%s(%d):%s\t%s %s\n": module, line, operation, the system's text
    // (without the line break it comes with), detail: one line.
    const std::regex error_line("^" + DEVICE_MODULE + "\\(\\d+\\):logical_to_physical\\t[^\\r\\n]+ " + detail + "\\r?\\n");
    EXPECT_TRUE(std::regex_search(run.out, error_line)) << run.out;
    const std::string echoed = text_lines(echo("(hd0,0)", stage2, stage2, "(null)"));
    EXPECT_NE(run.out.find(echoed), std::string::npos) << run.out;
    const std::string tail =
        text_lines("the boot record " + stage2 + cause::DOES_NOT_EXIST + "\nconfiguring stage1 failed\n");
    ASSERT_GE(run.out.size(), tail.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << run.out;
}

// A name outside any one code page, with a blank: it reaches the files whole
// (on Windows as UTF-16 from the command line on), so the run gets past every
// check on the files to the sector lists, which a work folder's file system
// can't give.
TEST(Names, ChineseNamesWithBlanksReachTheFiles) {
    WorkDir dir;
    auto utf8 = [&](const char8_t* name) {
        const std::u8string text = (dir.path() / fs::path(name)).u8string();
        return std::string(text.begin(), text.end());
    };
    const std::string stage1 = utf8(u8"\u4e61 x.bin"), loader = utf8(u8"\u4e61 x.dsk");
    fs::copy_file(dir.stage1(), fs::path(std::u8string(stage1.begin(), stage1.end())));
    fs::copy_file(dir.loader(), fs::path(std::u8string(loader.begin(), loader.end())));
    const ProcessResult run = run_process(zentrix, {"-d", "(hd0,0)", "-1", stage1, "-2", loader});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out.find(cause::DOES_NOT_EXIST), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(text_lines("\n")  + "can't list the sectors of the loader "), std::string::npos) << run.out;
}

// One install at a time: while another process holds the loader as a
// running install does (Linux: its advisory lock; Windows: open for writing,
// denying writes to others), a second run is refused before it reads or
// writes anything, with a line saying so.
TEST(OneAtATime, SecondRunIsRefusedWhileTheLoaderIsHeld) {
    WorkDir dir;
    const std::string stage1 = dir.stage1(), loader = dir.loader();
    const Bytes before = read_bytes(loader);
#ifdef _WIN32
    HANDLE held = CreateFileW(fs::path(loader).wstring().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
#else
    const int held = ::open(loader.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
#endif
    const ProcessResult run = run_process(zentrix, {"-d", "(hd0,0)", "-1", stage1, "-2", loader});
#ifdef _WIN32
    CloseHandle(held);
#else
    ::close(held);
#endif
    EXPECT_EQ(run.exit_code, 0);
    const std::string tail = text_lines("the loader " + absolute(dir.path(), "loader.dsk") +
                                        cause::HELD_BY_ANOTHER_INSTALL + "\nconfiguring stage2 failed\n");
    ASSERT_GE(run.out.size(), tail.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << run.out;
    EXPECT_EQ(read_bytes(loader), before);
}

#ifndef _WIN32
// Files on a mount with no block device under it: the run says so in Linux
// terms, naming the folder and its file system, and writes nothing.
TEST(VolumeMapping, FilesOnTmpfsAreRefusedWithTheMountNamed) {
    std::ifstream mounts("/proc/mounts");
    const std::string table{std::istreambuf_iterator<char>(mounts), std::istreambuf_iterator<char>()};
    if (table.find(" /dev/shm tmpfs ") == std::string::npos) GTEST_SKIP() << "/dev/shm is not a tmpfs here";
    WorkDir dir;
    const fs::path shm = fs::path("/dev/shm") / ("quorvex-" + dir.path().filename().string());
    fs::create_directories(shm);
    const std::string stage1 = (shm / "b.bin").string(), loader = (shm / "b.dsk").string();
    fs::copy_file(dir.stage1(), stage1);
    fs::copy_file(dir.loader(), loader);
    const Bytes before = read_bytes(loader);
    const ProcessResult run = run_process(zentrix, {"-1", stage1, "-2", loader});
    const Bytes after = read_bytes(loader);
    fs::remove_all(shm);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.out.find("can't list the sectors of the loader " + loader + ": the volume /dev/shm can't be opened: "
                           "the folder /dev/shm is on tmpfs, not on a block device\nconfiguring stage2 failed\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(before, after);
}

// The readers' memory can't be had: with the address space held just above
// what the program needs to reach the readers, the NTFS driver's first block
// fails, the run ends there, and the files are as they were.
TEST(ReadersMemory, NtfsDriverWithoutMemoryEndsTheRun) {
    WorkDir dir;
    const Bytes stage1 = read_bytes(dir.stage1()), loader = read_bytes(dir.loader());
    const std::vector<std::string> args{"-d", "(hd0,0)", "-1", dir.stage1(), "-2", dir.loader()};
    auto started = [&](long long limit) {
        ProcessOptions options;
        options.address_space_limit = limit;
        return run_process(zentrix, args, options);
    };
    const std::string reached = "can't list the sectors of the loader " + dir.loader() + ": ";
    // The smallest limit (to 64 KB) at which the run gets as far as the
    // readers.
    long long low = 1 << 20, high = 1LL << 30;
    ASSERT_NE(started(high).out.find(reached), std::string::npos) << started(high).out;
    while (high - low > 64 * 1024) {
        const long long mid = (low + high) / 2;
        if (started(mid).out.find(reached) != std::string::npos) high = mid;
        else low = mid;
    }
    auto tail_for = [&](const char* block) {
        return reached + "no memory for the file-system readers (VirtualAlloc(" + block +
               ") failed)\nconfiguring stage2 failed\n";
    };
    std::string tail = tail_for("grub_scratch_mem");
    const ProcessResult run = started(high);
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_GE(run.out.size(), tail.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << run.out;

    // Room for the scratch block but not for the second one.
    const ProcessResult second = started(high + 2949120 + 1500 * 1024);
    tail = tail_for("dummy");
    ASSERT_GE(second.out.size(), tail.size()) << second.out;
    EXPECT_EQ(second.out.substr(second.out.size() - tail.size()), tail) << second.out;
    EXPECT_EQ(read_bytes(dir.stage1()), stage1);
    EXPECT_EQ(read_bytes(dir.loader()), loader);
}
#endif

// -c reads and compares, and opens nothing for writing: with every file
// held by another opener that lets others read but not write (Windows; on
// Linux strace watches the check on real volumes, install_check_tests), it
// still reads them all, prints the echo lines and one line per file, and
// ends with exit code 0 where the sectors can't be listed or a file is
// missing. The files are as they were.
TEST(Check, ReadsHeldFilesNamesEachAndWritesNothing) {
    WorkDir dir;
    const std::string stage1 = dir.stage1(), loader = dir.loader();
    const std::string image = (dir.path() / "gone.img").string();
    const Bytes before1 = read_bytes(stage1), before2 = read_bytes(loader);
#ifdef _WIN32
    std::vector<HANDLE> held;
    for (const std::string& path : {stage1, loader}) {
        held.push_back(CreateFileW(fs::path(path).wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
        ASSERT_NE(held.back(), INVALID_HANDLE_VALUE);
    }
#endif
    const ProcessResult run = run_process(zentrix, {"-c", "-d", "(hd0,0)", "-1", stage1, "-2", loader, "-i", image});
#ifdef _WIN32
    for (HANDLE h : held) CloseHandle(h);
#endif
    EXPECT_EQ(run.exit_code, 0);
    const std::string s1 = absolute(dir.path(), "stage1.bin"), s2 = absolute(dir.path(), "loader.dsk");
    const std::string img = absolute(dir.path(), "gone.img");
    const std::string head = text_lines(echo("(hd0,0)", s1, s2, img));
    EXPECT_EQ(run.out.rfind(head, 0), 0u) << run.out;
    const std::string lines = text_lines("\nboot record " + s1 + ": its loader can't be checked\nloader " + s2 +
                                         ": its sectors can't be listed: ");
    EXPECT_NE(run.out.find(lines), std::string::npos) << run.out;
    const std::string tail = text_lines("floppy image " + img + ": missing\n" + cause::CHECK_NOT_INTACT + "\n");
    ASSERT_GE(run.out.size(), tail.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << run.out;
    EXPECT_EQ(read_bytes(stage1), before1);
    EXPECT_EQ(read_bytes(loader), before2);
    EXPECT_FALSE(fs::exists(image));
}

// An image of no kind the loader takes is refused before its sectors are
// listed, with its size and what is accepted, on either system: one byte
// short of the smallest hard disk, and one past the largest.
TEST(ImageKind, SizeOfNoKindIsRefusedWithWhatIsAccepted) {
    WorkDir dir;
    for (const std::size_t bytes : {std::size_t{1048575}, std::size_t{1073741825}}) {
        const std::string image = dir.make_image("odd.img", 0);
        fs::resize_file(image, bytes);
        const Bytes before = read_bytes(dir.loader());
        const ProcessResult run = run_process(zentrix, {"-d", "(hd0,0)", "-1", dir.stage1(), "-2", dir.loader(), "-i", image});
        EXPECT_EQ(run.exit_code, 0);
        const std::string tail = text_lines(
            "disk image size " + std::to_string(bytes / 1024) + "k\na disk image of " + std::to_string(bytes) +
            " bytes is of no kind the loader takes: a floppy image is 368640, 737280, 1228800, 1474560, 1720320, "
            "1763328 or 2949120 bytes, a hard-disk image 1048576 to 1073741824 bytes in whole sectors of 512\n" +
            (bytes > 2949120 ? "configuring disk image failed\n" : "patch for 2880k disk image failed\n"));
        ASSERT_GE(run.out.size(), tail.size()) << run.out;
        EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << run.out;
        EXPECT_EQ(read_bytes(dir.loader()), before);
        fs::remove(image);
    }
}
