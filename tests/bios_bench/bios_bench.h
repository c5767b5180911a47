// BIOS test bench: runs 16-bit real-mode boot code on an emulated x86 CPU
// (Unicorn) over a PC BIOS written in C++, and records every BIOS call.
//
// Pieces (each in its own header):
//   Machine      (machine.h)   16 MB of memory, the CPU, the interrupt vector
//                              table, C++ entry points, runs with stop rules,
//                              the log of every call of a C++ entry point.
//   PcBios       (pc_bios.h)   INT 10h/11h/12h/13h/15h, the BIOS data area,
//                              failure injection, the teletype transcript.
//   VirtualDisk  (virtual_disk.h)  a floppy or hard disk: geometry, what its
//                              BIOS offers, sparse contents.
//   Bench        (below)       a Machine with a PcBios on it.
//
// Typical use:
//
//   bios_bench::Bench bench;
//   auto& hd = bench.bios.attach(0x80, VirtualDisk::hard_disk({1024, 255, 63}));
//   hd.write(lba, sector_bytes);                 // disk contents
//   bench.machine.write(0x7c00, boot_record);    // code in memory
//   Registers r;  r.set_dl(0x80);  r.set_sp(0x7c00);
//   bench.machine.set_registers(r);
//   RunResult run = bench.machine.run({0x0000, 0x7c00}, {.stop_at = {0x8000}});
//   run.reason                  Stop::Address, EndlessLoop, Halt, ...
//   run.regs                    the CPU where it stopped
//   bench.bios.teletype()       "LOAD Read Error"
//   bench.machine.calls_to(0x13)  each call: .in / .out registers (flags incl.)
//   bench.bios.transfers()      each disk read/write: drive, AH, LBA, count, buffer, ok
//
// Interrupts. Every vector n starts out at its BIOS entry F000:(E000h+n), a
// single IRET whose C++ service (Machine::set_service) runs when the CPU gets
// there. INT n goes through the vector table like on a real CPU (flags, CS,
// IP pushed; IF and TF cleared), so code that hooks a vector is reached as a
// real BIOS would reach it, and a hook that chains to the old vector (PUSHF +
// CALL FAR, or JMP FAR) lands in the C++ service with the caller's frame.
// A service sees the caller's registers and flags and answers by changing
// them; the flags it leaves (carry ...) are written into the stacked FLAGS
// that the IRET pops. Vectors without a service only log the call; INT 2Fh
// is such a vector until a test installs a multiplex handler, e.g. an XMS
// driver stand-in:
//
//   SegOff xms = bench.machine.add_far_call_entry([&](Registers& r) { ... });
//   bench.machine.set_service(0x2f, [&](Registers& r) {
//       if (r.ax() == 0x4300) r.set_al(0x80);
//       else if (r.ax() == 0x4310) { r.es = xms.segment; r.set_bx(xms.offset); }
//   });
//
// Far-call entries (Machine::add_far_call_entry) are reached with CALL FAR
// and return with RETF; their calls are logged with Entry::FarCall.
//
// Disks (PcBios::attach; 00h.. floppies, 80h.. hard disks, counted in the
// data area): INT 13h AH=00h reset, 02h/03h CHS read/write (one track at
// most per call; floppies also refuse a transfer across a 64 KB boundary,
// status 09h), 08h drive parameters (VirtualDisk::drive_parameters = false
// makes it fail; cylinders reported up to 1024), 15h a hard disk's type
// (AH=03h, CX:DX its sectors), 41h extensions check
// (VirtualDisk::extensions, extension_support = CX, extension_version = AH),
// 42h packet read (1 to 127 sectors), 48h extended parameters (cylinders =
// total / (heads x sectors)). Other functions fail with AH=01h. A failed
// read or write moves nothing and sets carry and AH.
//
// Failure injection: PcBios::inject(Failure{.function = 0x42, .drive = 0x80,
// .lba = 1057, .times = 4}) fails the next four matching calls (a read
// matches when it covers the sector), after which they succeed. Works for
// any INT 13h function and for INT 15h (vector = 0x15).
//
// INT 15h AH=87h block move (CX words, descriptors 2 and 3 of ES:SI, bases
// up to 32 bits within the 16 MB), AH=88h (extended memory size), AX=E801h
// and AX=E820h (from PcBios::set_memory_map; a 16 MB machine unless set). INT 10h
// AH=0Eh appends AL to PcBios::teletype(); AH=0Fh reports mode 3. INT 11h,
// INT 12h read the equipment word (0040:0010) and base memory size
// (0040:0013, 640 KB unless PcBios::set_base_memory_kb).
//
// Stops. A run ends before the CPU executes: a stop address (linear), a jump
// to itself (EB FE, E9 FD FF: the error tails' endless loop), HLT (nothing
// ever raises an interrupt here), or the block after the limit; or
// when a service calls Machine::request_stop, or the CPU fails. Memory
// writes from C++ go through Machine::write*, which also drops code the CPU
// had translated there (a boot sector read over the code that read it).
//
// Snapshots. Bench::snapshot takes memory, the CPU's whole state, the entry
// points, the call log and the BIOS's disks, failures, transcript and
// transfers; Bench::restore puts them back on the same bench, so that a
// case can start from a machine booted once for many (LoaderBench's
// booted loaders) instead of booting it again.
#pragma once

#include <string>

#include "machine.h"
#include "pc_bios.h"
#include "registers.h"
#include "virtual_disk.h"

namespace bios_bench {

struct Bench {
    explicit Bench(std::uint32_t memory_size = Machine::kMemorySize) : machine(memory_size) {}
    Machine machine;
    PcBios bios{machine};

    // The whole bench at one moment, to go back to: a case that starts
    // from a restored bench sees what it would see on the bench then, and
    // whatever it changes is gone at the next restore. References to disks
    // (PcBios::attach, disk) do not survive a restore: ask for them again.
    struct Snapshot {
        MachineSnapshot machine;
        PcBios::Snapshot bios;
    };
    Snapshot snapshot() const { return {machine.snapshot(), bios.snapshot()}; }
    void restore(const Snapshot& s) {
        machine.restore(s.machine);
        bios.restore(s.bios);
    }
};

// Runs INT `vector` from a caller at 0000:0500 (INT n; HLT) with the given
// registers, its stack at 0000:7000, and returns what the caller got back.
// A run that does not come back to the caller's HLT fails the test.
Registers call_interrupt(Bench& bench, std::uint8_t vector, Registers in);

// "INT 13h AX=0201h BX=0000h CX=0001h DX=0080h DS=0000h SI=7C05h ES=7000h
//  -> AX=0001h CF=0", for messages of failed expectations.
std::string describe(const ServiceCall& call);

}  // namespace bios_bench
