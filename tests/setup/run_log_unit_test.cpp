// The log's cap and the reading of the configurator's check, without a
// window: whole records dropped oldest first, a record larger than the cap
// cut in its middle, and each state the check's lines tell.
#include <gtest/gtest.h>

#include <string>

#include "InstallCheck.h"
#include "RunLog.h"

namespace {

// The UTF-8 byte order mark. The tests expect it once, at the head of the log, and its 3 bytes
// count against the cap.
const std::string MARK = "\xEF\xBB\xBF";

// Builds a record of exactly size bytes: a 43-byte heading, the fill, then CR LF, so size 100
// leaves 55 fill characters. A size below 45 would wrap the unsigned subtraction and ask for a
// huge string.
std::string Record(char fill, size_t size) {
    std::string r = "==== Quorvex 2026-01-01 00:00:00 UTC ====\r\n";
    r += std::string(size - r.size() - 2, fill) + "\r\n";
    return r;
}

TEST(LogCap, KeepsEverythingThatFits) {
    std::string log = CappedLog("", Record('a', 100), 1000);
    log = CappedLog(log, Record('b', 100), 1000);
    EXPECT_EQ(log, MARK + Record('a', 100) + Record('b', 100));
}

// Four records and the mark would take 3 + 4 * 300 = 1203 bytes. Without the first they take 903,
// so only 'a' may go.
TEST(LogCap, DropsTheOldestRecordsWhole) {
    std::string log = MARK;
    for (char c : {'a', 'b', 'c', 'd'}) log = CappedLog(log, Record(c, 300), 1000);
    EXPECT_EQ(log, MARK + Record('b', 300) + Record('c', 300) + Record('d', 300));
    EXPECT_LE(log.size(), 1000u);
}

// The earlier record must go entirely, and the cut inside the new one must be marked. rfind with
// position 0 matches only at the very start of the log.
TEST(LogCap, ARecordLargerThanTheCapKeepsItsStartAndEnd) {
    std::string record = Record('x', 5000);
    std::string log = CappedLog(MARK + Record('a', 100), record, 1000);
    EXPECT_LE(log.size(), 1000u);
    EXPECT_EQ(log.rfind(MARK + "==== Quorvex ", 0), 0u) << log;
    EXPECT_NE(log.find("\r\n[...]\r\n"), std::string::npos);
    EXPECT_EQ(log.substr(log.size() - 10), record.substr(record.size() - 10));
    EXPECT_EQ(log.find(Record('a', 100)), std::string::npos);
}

// One check run and the state it must give; name becomes the test's suffix, so it must be unique
// and hold only letters, digits and underscores.
struct CheckCase {
    const char* name;
    unsigned long exitCode;
    const wchar_t* output;
    InstallState state;
};

class CheckLines : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckLines, TellTheState) {
    EXPECT_EQ(StateOfCheck(GetParam().exitCode, GetParam().output), GetParam().state);
}

// In moved_and_missing the moved line comes first, yet Damaged must win, so reading can't stop at
// the first line that tells something.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckLines,
    ::testing::Values(
        CheckCase{"intact", 1, L"boot record c:/b/a.bin: intact\nloader c:/b/a.dsk: intact\n", InstallState::Intact},
        CheckCase{"image_moved", 0, L"floppy image c:/b/a.img: moved since the install\n", InstallState::Moved},
        CheckCase{"loader_moved", 0,
                  L"boot record c:/b/a.bin: does not point at the loader's first sector 9 (the loader moved since "
                  L"the install)\nloader c:/b/a.dsk: moved since the install\n",
                  InstallState::Moved},
        CheckCase{"image_changed", 0, L"floppy image c:/b/a.img: changed since the install (its bytes ...)\n",
                  InstallState::Moved},
        CheckCase{"image_missing", 0, L"floppy image c:/b/a.img: missing\n", InstallState::Damaged},
        CheckCase{"moved_and_missing", 0, L"loader c:/b/a.dsk: moved since the install\nfloppy image c:/b/a.img: missing\n",
                  InstallState::Damaged},
        CheckCase{"not_ours", 0, L"boot record c:/b/a.bin: not a boot record of this program\n", InstallState::Damaged},
        CheckCase{"unreadable_disk", 0, L"loader c:/b/a.dsk: its sectors can't be listed: no disk\n",
                  InstallState::Unknown},
        CheckCase{"not_started", ~0ul, L"运行命令行[x]出错", InstallState::Unknown}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
