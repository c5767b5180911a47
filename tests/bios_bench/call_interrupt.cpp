/*
 * Plants a three-byte caller in memory, runs it to its HLT and hands back the registers.
 */
#include <gtest/gtest.h>

#include "bios_bench.h"

namespace bios_bench {

Registers call_interrupt(Bench& bench, std::uint8_t vector, Registers in) {
    constexpr std::uint32_t kCaller = 0x0500;
    bench.machine.write(kCaller, Bytes{0xcd, vector, 0xf4});
    in.ss = 0;
    in.set_sp(0x7000);
    in.eflags |= kInterruptFlag;
    bench.machine.set_registers(in);
    const RunResult run = bench.machine.run({0, kCaller});
    EXPECT_EQ(run.reason, Stop::Halt) << run.detail;
    // INT takes two bytes at 0500h, so the HLT after it is at 0502h.
    EXPECT_EQ(run.regs.at().linear(), kCaller + 2) << "INT " << int{vector} << " did not come back to its caller";
    return run.regs;
}

}  // namespace bios_bench
