// The image check's CRC routines alone (tests/boot/bench/crc_harness.asm):
// the value they compute for sectors of random bytes, in one read or in
// several, against a bit-by-bit CRC-32 written here; and what they leave of
// the caller's registers and memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bios_bench.h"
#include "layout.h"
#include "work_dir.h"

namespace boot_tests {
namespace {

using namespace bios_bench;
using testing_support::Bytes;

constexpr std::uint32_t kHarness = layout::LOADER_RUN_SEGMENT * 16 + 0x100;  // 0810:0100
constexpr std::uint32_t kRunningValue = kHarness + 3;
constexpr std::uint32_t kTransfer = layout::TRANSFER_SEGMENT * 16;
constexpr std::uint32_t kTable = layout::CRC_STEP_TABLE_SEGMENT * 16;
constexpr std::uint32_t kTableEnd = kTable + 65536 * 4;

// CRC-32 of IEEE 802.3 one bit at a time, as the standard defines it.
std::uint32_t reference_crc(const Bytes& bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0xedb88320u : 0);
    }
    return ~crc;
}

TEST(CrcReference, GivesTheStandardCheckValue) {
    const std::string text = "123456789";
    EXPECT_EQ(reference_crc(Bytes(text.begin(), text.end())), 0xcbf43926u);
}

struct CrcCase {
    const char* name;
    std::vector<std::uint16_t> reads;  // sectors handed to crc_update, one call each
};

void PrintTo(const CrcCase& c, std::ostream* os) { *os << c.name; }

class ImageCrc : public testing::TestWithParam<CrcCase> {};

TEST_P(ImageCrc, MatchesTheStandardCrcAndLeavesTheCallerAsItWas) {
    Bench bench;
    bench.machine.write(kHarness, testing_support::read_bytes(CRC_HARNESS));
    // marks just outside the table's room, which the routines must not touch
    const std::vector<std::uint32_t> marks = {kTable - 4, kTableEnd, kTransfer - 4};
    for (std::uint32_t at : marks) bench.machine.write32(at, 0x5a5aa5a5u);

    std::mt19937 random(20261218);
    Bytes all;
    for (std::uint16_t sectors : GetParam().reads) {
        Bytes read(sectors * std::size_t{512});
        for (auto& b : read) b = static_cast<unsigned char>(random());
        bench.machine.write(kTransfer, read);
        all.insert(all.end(), read.begin(), read.end());

        Registers in;
        in.cs = in.ds = 0x0810;
        in.es = 0x1234;
        in.fs = 0x4321;
        in.ss = 0;
        in.esp = 0x2000;
        in.eax = 0x11111111u;
        in.ebx = 0x22222222u;
        in.ecx = 0x33330000u | sectors;
        in.edx = 0x44444444u;
        in.esi = 0x55555555u;
        in.edi = 0x66666666u;
        in.ebp = 0x77777777u;
        in.eflags = 0x0202;  // interrupts on
        bench.machine.set_registers(in);
        const RunResult run = bench.machine.run({0x0810, 0x0100});
        ASSERT_EQ(run.reason, Stop::Halt) << run.detail;
        const Registers& out = run.regs;
        EXPECT_EQ(out.eax, in.eax);
        EXPECT_EQ(out.ebx, in.ebx);
        EXPECT_EQ(out.ecx, in.ecx);
        EXPECT_EQ(out.edx, in.edx);
        EXPECT_EQ(out.esi, in.esi);
        EXPECT_EQ(out.edi, in.edi);
        EXPECT_EQ(out.ebp, in.ebp);
        EXPECT_EQ(out.esp, in.esp);
        EXPECT_EQ(out.ds, in.ds);
        EXPECT_EQ(out.es, in.es);
        EXPECT_EQ(out.fs, in.fs);
        EXPECT_EQ(out.ss, in.ss);
        EXPECT_TRUE(out.interrupts_enabled()) << "the routines must give the interrupts back";
        EXPECT_EQ(bench.machine.read(kTransfer, read.size()), read) << "the image's bytes were changed";
    }
    EXPECT_EQ(~bench.machine.read32(kRunningValue), reference_crc(all));
    for (std::uint32_t at : marks) EXPECT_EQ(bench.machine.read32(at), 0x5a5aa5a5u) << std::hex << at;
}

INSTANTIATE_TEST_SUITE_P(
    Reads, ImageCrc,
    testing::Values(CrcCase{"NoSector", {0}}, CrcCase{"OneSector", {1}}, CrcCase{"ThreeSectors", {3}},
                    CrcCase{"OneWholePacketRead", {layout::PACKET_MAX_SECTORS}},
                    // the running value goes on from one read to the next, as the loader reads the image
                    CrcCase{"ReadsOneAfterTheOther", {layout::PACKET_MAX_SECTORS, 0, 3, 1, 18}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace boot_tests
