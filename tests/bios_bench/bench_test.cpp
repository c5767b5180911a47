// The bench itself: interrupt delivery through the vector table to a hook
// and on to the C++ BIOS, failure injection, stop rules, and the services
// whose answers the boot code depends on.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "bios_bench.h"

namespace {

using namespace bios_bench;

Bytes fixture(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

constexpr std::uint32_t kHookCalls = 0x7c02;

struct RetryCase {
    int failures;
    Stop stop;
    std::vector<std::uint8_t> functions;  // AH of each INT 13h call, in order
};

class HookedRetryRead : public testing::TestWithParam<RetryCase> {};

TEST_P(HookedRetryRead, ReachesTheBiosThroughTheHookedVector) {
    const RetryCase& c = GetParam();
    Bench bench;
    auto& disk = bench.bios.attach(0x80, VirtualDisk::hard_disk({16, 4, 17}));
    Bytes sector(512);
    for (std::size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<std::uint8_t>(i * 7 + 1);
    disk.write(0, sector);
    bench.bios.inject({.function = 0x02, .drive = 0x80, .lba = 0, .times = c.failures});
    bench.machine.write(0x7c00, fixture(BENCH_FIXTURE_HOOKED_RETRY_READ));

    const RunResult run = bench.machine.run({0, 0x7c00});

    ASSERT_EQ(run.reason, c.stop) << run.detail;
    const auto calls = bench.machine.calls_to(0x13);
    ASSERT_EQ(calls.size(), c.functions.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(describe(calls[i]));
        EXPECT_EQ(calls[i].in.ah(), c.functions[i]);
        // The frame is the caller's INT, not the hook's jump.
        EXPECT_EQ(bench.machine.read16(SegOff{calls[i].in.cs, static_cast<std::uint16_t>(calls[i].in.ip() - 2)}.linear()),
                  0x13cd);
        EXPECT_TRUE(calls[i].in.interrupts_enabled());
    }
    EXPECT_EQ(bench.machine.read16(kHookCalls), calls.size());
    const bool read = c.stop == Stop::Halt;
    EXPECT_EQ(bench.machine.read(0x1000, 512) == sector, read);
    if (read) {
        EXPECT_FALSE(calls.back().out.carry());
        EXPECT_EQ(calls.back().out.ax(), 0x0001);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bench, HookedRetryRead,
    testing::Values(RetryCase{0, Stop::Halt, {0x02}},
                    RetryCase{4, Stop::Halt, {0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x02}},
                    RetryCase{5, Stop::EndlessLoop, {0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00}}));

TEST(BenchServices, FloppyDriveParametersAndBoundaries) {
    Bench bench;
    bench.bios.attach(0x00, VirtualDisk::floppy());
    Registers in;
    in.set_ah(0x08);
    Registers out = call_interrupt(bench, 0x13, in);
    EXPECT_FALSE(out.carry());
    EXPECT_EQ(out.cx(), 0x4f12);
    EXPECT_EQ(out.dx(), 0x0101);
    EXPECT_EQ(out.bl(), 4);
    EXPECT_EQ(bench.machine.read16(PcBios::kEquipmentWord) & 0xc1, 0x01);

    // A floppy transfer across a 64 KB boundary fails; a track's end too.
    in.set_ax(0x0202);
    in.set_cx(0x0001);
    in.es = 0x0fff;
    in.set_bx(0x0000);
    out = call_interrupt(bench, 0x13, in);
    EXPECT_TRUE(out.carry());
    EXPECT_EQ(out.ah(), 0x09);
    in.set_ax(0x0202);
    in.set_cx(0x0012);
    in.es = 0x2000;
    out = call_interrupt(bench, 0x13, in);
    EXPECT_TRUE(out.carry());
    EXPECT_EQ(out.ah(), 0x04);
}

TEST(BenchServices, ExtendedParametersOfALargeDisk) {
    Bench bench;
    auto& disk = bench.bios.attach(0x80, VirtualDisk::hard_disk({1024, 255, 63}));
    disk.total_sectors = 20'000'000;
    bench.machine.write16(0x600, 0x1a);
    Registers in;
    in.set_ah(0x48);
    in.set_dl(0x80);
    in.set_si(0x600);
    const Registers out = call_interrupt(bench, 0x13, in);
    EXPECT_FALSE(out.carry());
    EXPECT_EQ(bench.machine.read32(0x604), 20'000'000u / (255 * 63));
    EXPECT_EQ(bench.machine.read32(0x608), 255u);
    EXPECT_EQ(bench.machine.read32(0x60c), 63u);
    EXPECT_EQ(bench.machine.read32(0x610), 20'000'000u);
    EXPECT_EQ(bench.machine.read16(0x618), 512u);
}

TEST(BenchServices, BlockMoveCopiesIntoExtendedMemory) {
    Bench bench;
    const std::uint32_t table = 0x0600;
    auto descriptor = [&](int n, std::uint32_t base) {
        bench.machine.write16(table + n * 8, 0xffff);
        bench.machine.write16(table + n * 8 + 2, static_cast<std::uint16_t>(base));
        bench.machine.write8(table + n * 8 + 4, static_cast<std::uint8_t>(base >> 16));
        bench.machine.write8(table + n * 8 + 5, 0x93);
    };
    descriptor(2, 0x7e00);
    descriptor(3, 0x600000 + 512 * 3);
    Bytes data(512);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i ^ 0x5a);
    bench.machine.write(0x7e00, data);
    Registers in;
    in.set_ah(0x87);
    in.set_cx(256);
    in.set_si(table);
    Registers out = call_interrupt(bench, 0x15, in);
    EXPECT_FALSE(out.carry());
    EXPECT_EQ(bench.machine.read(0x600000 + 512 * 3, 512), data);

    bench.bios.inject({.vector = 0x15, .function = 0x87, .times = 1, .status = 0x03});
    out = call_interrupt(bench, 0x15, in);
    EXPECT_TRUE(out.carry());
    EXPECT_EQ(out.ah(), 0x03);
}

// The hook point for an XMS driver: INT 2Fh finds it, CALL FAR reaches it.
TEST(BenchEntries, MultiplexHandlerHandsOutAFarCallEntry) {
    Bench bench;
    const SegOff xms = bench.machine.add_far_call_entry([](Registers& r) {
        if (r.ah() == 0x08) {
            r.set_ax(0x3c00);  // largest free block, KB
            r.set_dx(0x3c00);
        }
    });
    bench.machine.set_service(0x2f, [&](Registers& r) {
        if (r.ax() == 0x4300) r.set_al(0x80);
        if (r.ax() == 0x4310) {
            r.es = xms.segment;
            r.set_bx(xms.offset);
        }
    });
    bench.machine.write(0x7c00, fixture(BENCH_FIXTURE_XMS_CALL));

    const RunResult run = bench.machine.run({0, 0x7c00});

    ASSERT_EQ(run.reason, Stop::Halt) << run.detail;
    EXPECT_EQ(bench.machine.read16(0x600), 0x3c00);
    EXPECT_EQ(bench.machine.read16(0x602), 0x3c00);
    ASSERT_EQ(bench.machine.calls().size(), 3u);
    const ServiceCall& far = bench.machine.calls()[2];
    EXPECT_EQ(far.entry, Entry::FarCall);
    EXPECT_EQ(far.number, 0);
    EXPECT_EQ(far.in.ah(), 0x08);
    EXPECT_EQ(far.in.cs, 0);  // the caller's return address
    EXPECT_EQ(run.regs.sp(), 0x7c00);
}

// Without a driver INT 2Fh only returns: the check finds nothing.
TEST(BenchEntries, NoMultiplexHandlerMeansNoXms) {
    Bench bench;
    bench.machine.write(0x7c00, fixture(BENCH_FIXTURE_XMS_CALL));
    EXPECT_EQ(bench.machine.run({0, 0x7c00}).reason, Stop::EndlessLoop);
    ASSERT_EQ(bench.machine.calls_to(0x2f).size(), 1u);
    EXPECT_EQ(bench.machine.calls_to(0x2f)[0].out.ax(), 0x4300);
}

TEST(BenchStops, InstructionLimitEndsACodeThatNeverStops) {
    Bench bench;
    // inc ax ; jmp short back to it
    bench.machine.write(0x7c00, Bytes{0x40, 0xeb, 0xfd});
    const RunResult run = bench.machine.run({0, 0x7c00}, {.max_instructions = 1000});
    EXPECT_EQ(run.reason, Stop::InstructionLimit);
    EXPECT_EQ(run.instructions, 1000u);
}

}  // namespace
