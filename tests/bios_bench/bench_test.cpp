// The bench itself: interrupt delivery through the vector table to a hook
// and on to the C++ BIOS, failure injection, stop rules, and the services
// whose answers the boot code depends on.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>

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

// Stop addresses are hooked per run: code translated in an earlier run,
// with or without a stop in it, stops where this run asks and only there.
TEST(BenchStops, StopAddressesHoldInCodeAlreadyTranslated) {
    Bench bench;
    bench.machine.write(0x7c00, Bytes{0x40, 0x40, 0x40, 0xf4});  // inc ax (3 times); hlt
    struct Step {
        std::vector<std::uint32_t> stop_at;
        Stop reason;
        std::uint32_t at;
        std::uint16_t ax;
    };
    const Step steps[] = {{{}, Stop::Halt, 0x7c03, 3},
                          {{0x7c02}, Stop::Address, 0x7c02, 2},
                          {{0x7c01, 0x7c03}, Stop::Address, 0x7c01, 1},
                          {{}, Stop::Halt, 0x7c03, 3}};
    for (const Step& step : steps) {
        Registers r = bench.machine.registers();
        r.set_ax(0);
        bench.machine.set_registers(r);
        const RunResult run = bench.machine.run({0, 0x7c00}, {.stop_at = step.stop_at});
        SCOPED_TRACE(step.stop_at.size());
        EXPECT_EQ(run.reason, step.reason) << run.detail;
        EXPECT_EQ(run.regs.at().linear(), step.at);
        EXPECT_EQ(run.regs.ax(), step.ax);
    }
}

TEST(BenchStops, BlockLimitEndsACodeThatNeverStops) {
    Bench bench;
    // inc ax ; jmp short back to it: one block, run again and again
    bench.machine.write(0x7c00, Bytes{0x40, 0xeb, 0xfd});
    const RunResult run = bench.machine.run({0, 0x7c00}, {.max_blocks = 1000});
    EXPECT_EQ(run.reason, Stop::BlockLimit);
    EXPECT_EQ(run.blocks, 1000u);
    EXPECT_EQ(run.regs.ax(), 1000u);
    EXPECT_EQ(run.regs.at().linear(), 0x7c00u);
}

// --------------------------------------------------------------------------
// Snapshots: whatever a case changes after a snapshot, the bench restored
// from it runs a program exactly as it ran right after the snapshot.

// mov ax,0E41h; int 10h (teletype 'A'); mov ax,0201h; mov cx,1; mov dx,80h;
// mov bx,1000h; int 13h (sector 0 to 0000:1000); mov [0602h],ax;
// mov ax,0201h; int 13h (again); mov [0604h],ax; inc byte [0600h]; int 2Fh;
// hlt
const Bytes kProgram = {0xb8, 0x41, 0x0e, 0xcd, 0x10, 0xb8, 0x01, 0x02, 0xb9, 0x01, 0x00, 0xba, 0x80,
                        0x00, 0xbb, 0x00, 0x10, 0xcd, 0x13, 0xa3, 0x02, 0x06, 0xb8, 0x01, 0x02, 0xcd,
                        0x13, 0xa3, 0x04, 0x06, 0xfe, 0x06, 0x00, 0x06, 0xcd, 0x2f, 0xf4};

// What one run of kProgram shows, and what the bench answers afterwards.
struct Seen {
    Stop reason;
    std::uint32_t eax, ebx, ecx, edx, esp, eflags;
    std::uint16_t ss, ds, es;
    std::uint8_t counter;      // the byte at 0600h
    std::uint16_t reads[2];    // AX after each read
    Bytes buffer;              // 0000:1000, one sector
    std::string teletype;
    std::size_t transfers, calls, disks_at_81;
    std::uint16_t multiplex;   // AX that the INT 2Fh service left
    Bytes sector_0;
    std::uint16_t next_far_entry;
    std::vector<MemoryRange> memory_map;
    bool e801;
    friend bool operator==(const Seen&, const Seen&) = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << to_string(s.reason) << std::hex << " ax " << s.eax << " flags " << s.eflags << " ss:sp " << s.ss
              << ":" << s.esp << " ds " << s.ds << " es " << s.es << " counter " << int{s.counter} << " reads " << s.reads[0] << " " << s.reads[1] << std::dec
              << " teletype \"" << s.teletype << "\" transfers " << s.transfers << " calls " << s.calls
              << " multiplex " << s.multiplex << " next entry " << s.next_far_entry << " e801 " << s.e801;
}

Seen run_program(Bench& bench) {
    const RunResult run = bench.machine.run({0, 0x7c00});
    const auto multiplex = bench.machine.calls_to(0x2f);
    Seen s{run.reason, run.regs.eax, run.regs.ebx, run.regs.ecx, run.regs.edx, run.regs.esp, run.regs.eflags,
           run.regs.ss, run.regs.ds, run.regs.es, bench.machine.read8(0x600),
           {bench.machine.read16(0x602), bench.machine.read16(0x604)}, bench.machine.read(0x1000, 512),
           bench.bios.teletype(), bench.bios.transfers().size(), bench.machine.calls().size(),
           bench.bios.disk(0x81) != nullptr, multiplex.empty() ? std::uint16_t{0} : multiplex.back().out.ax(),
           bench.bios.disk(0x80)->read(0, 1), 0, bench.bios.memory_map(), bench.bios.e801};
    s.next_far_entry = bench.machine.add_far_call_entry({}).offset;
    return s;
}

struct ChangeCase {
    const char* name;
    std::function<void(Bench&)> change;  // after the snapshot
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class Snapshot : public testing::TestWithParam<ChangeCase> {};

TEST_P(Snapshot, RestoredBenchRunsAsRightAfterIt) {
    Bench bench;
    auto& disk = bench.bios.attach(0x80, VirtualDisk::hard_disk({16, 4, 17}));
    disk.write(0, Bytes(512, 0x5a));
    bench.machine.set_service(0x2f, [](Registers& r) { r.set_ax(0x1234); });
    bench.machine.add_far_call_entry({});
    bench.machine.write(0x7c00, kProgram);
    Registers r;
    r.ss = 0;
    r.set_sp(0x7000);
    bench.machine.set_registers(r);
    // one run before the snapshot: its code is translated, its calls logged
    run_program(bench);
    // the program's first read fails once, its second succeeds
    bench.bios.inject({.function = 0x02, .drive = 0x80, .lba = 0, .times = 1, .status = 0x20});
    bench.machine.write8(0x600, 0x10);
    bench.machine.set_registers(r);

    const Bench::Snapshot snapshot = bench.snapshot();
    const Seen first = run_program(bench);
    ASSERT_EQ(first.reads[0], 0x2001) << "the injected failure";
    ASSERT_EQ(first.reads[1], 0x0001);
    bench.restore(snapshot);
    GetParam().change(bench);
    bench.restore(snapshot);
    EXPECT_EQ(run_program(bench), first);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, Snapshot,
    testing::Values(
        ChangeCase{"Nothing", [](Bench&) {}},
        ChangeCase{"TheSameRunAgain", [](Bench& b) { b.machine.run({0, 0x7c00}); }},
        ChangeCase{"Memory", [](Bench& b) {
                       b.machine.write8(0x600, 0x77);
                       b.machine.write(0x1000, Bytes(512, 0xee));
                       b.machine.write(0x500000, Bytes(4096, 0x11));  // a page that was all zeros
                   }},
        // code the CPU has translated, rewritten and run: the restored
        // program must run as it was (mov al,'B' in place of 'A')
        ChangeCase{"CodeRewrittenAndRun", [](Bench& b) {
                       b.machine.write8(0x7c01, 'B');
                       b.machine.run({0, 0x7c00});
                   }},
        ChangeCase{"Registers", [](Bench& b) {
                       Registers other;
                       other.ss = 0x2000;
                       other.ds = 0x3000;
                       other.es = 0x4000;
                       other.set_sp(0x100);
                       other.eflags = 0x0203;
                       b.machine.set_registers(other);
                   }},
        ChangeCase{"Disks", [](Bench& b) {
                       b.bios.disk(0x80)->write(0, Bytes(512, 0x01));
                       b.bios.attach(0x81, VirtualDisk::hard_disk({16, 4, 17}));
                   }},
        ChangeCase{"Failures", [](Bench& b) {
                       b.bios.inject({.function = 0x02, .drive = 0x80, .times = 9, .status = 0x40});
                       b.bios.inject({.vector = 0x15, .function = 0x87});
                   }},
        ChangeCase{"FailureUsedUp", [](Bench& b) {
                       Registers read;
                       read.set_ax(0x0201);
                       read.set_cx(0x0001);
                       read.set_dx(0x0080);
                       read.set_bx(0x2000);
                       call_interrupt(b, 0x13, read);
                   }},
        ChangeCase{"ServicesAndEntries", [](Bench& b) {
                       b.machine.set_service(0x10, {});
                       b.machine.set_service(0x2f, [](Registers& r) { r.set_ax(0x9999); });
                       b.machine.add_far_call_entry({});
                       b.machine.add_far_call_entry({});
                   }},
        ChangeCase{"BiosAnswers", [](Bench& b) {
                       b.bios.set_memory_map({{0, 0x9fc00, 1}});
                       b.bios.e801 = false;
                       b.bios.set_base_memory_kb(512);
                       b.machine.clear_calls();
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Snapshot, GoesBackOnlyOntoItsOwnBench) {
    Bench one, other;
    const Bench::Snapshot snapshot = one.snapshot();
    EXPECT_THROW(other.restore(snapshot), std::invalid_argument);
}

}  // namespace
