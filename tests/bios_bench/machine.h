// A real-mode PC without its BIOS: 16 MB of memory, an x86 CPU (Unicorn) in
// real mode, interrupt delivery through the vector table, and entry points
// whose code is C++ (see bios_bench.h for the whole bench and how to use it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "registers.h"

namespace bios_bench {

using Bytes = std::vector<std::uint8_t>;

// Why a run ended.
enum class Stop {
    Address,           // reached one of RunOptions::stop_at
    EndlessLoop,       // about to run a jump to itself (jmp $)
    Halt,              // reached HLT: nothing here ever wakes the CPU
    BlockLimit,        // ran RunOptions::max_blocks
    Requested,         // a service called Machine::request_stop
    CpuError,          // the CPU could not go on (bad opcode, ...)
};
const char* to_string(Stop reason);

struct RunOptions {
    std::vector<std::uint32_t> stop_at;  // linear addresses; the run stops before running them
    // Ends a code that never stops: straight runs of code as the CPU
    // translates them (one or more instructions each), counted as they start.
    std::uint64_t max_blocks = 20'000'000;
};

struct RunResult {
    Stop reason = Stop::CpuError;
    Registers regs;          // the CPU at the stop; CS:IP is the next instruction
    std::uint64_t blocks = 0;  // blocks run (see RunOptions::max_blocks)
    std::string detail;      // what stopped it, in words
};

// How a C++ entry point is reached.
enum class Entry {
    Interrupt,  // through the vector table (INT n, or a far call with flags pushed)
    FarCall,    // CALL FAR to it, returns with RETF (an XMS driver's entry, ...)
};

// One call of a C++ entry point, as the caller saw it.
struct ServiceCall {
    Entry entry = Entry::Interrupt;
    std::uint8_t number = 0;  // the vector, or the index of the far-call entry
    Registers in;             // registers at the call
    Registers out;            // registers (and flags) the caller got back
};

class Machine;

// The machine at one moment (Machine::snapshot): its memory, the CPU's whole
// state, the C++ entry points and the call log. It goes back only onto the
// machine it was taken from, whose BIOS its entry points call.
class MachineSnapshot {
public:
    MachineSnapshot(MachineSnapshot&&) noexcept;
    MachineSnapshot& operator=(MachineSnapshot&&) noexcept;
    ~MachineSnapshot();

private:
    friend class Machine;
    MachineSnapshot() = default;
    const Machine* owner_ = nullptr;
    std::vector<std::uint32_t> page_numbers_;  // pages not all zeros, in order
    Bytes pages_;                              // their bytes, in the same order
    void* cpu_ = nullptr;                      // the CPU's context (uc_context)
    std::vector<std::function<void(Registers&)>> services_;
    std::vector<std::function<void(Registers&)>> far_services_;
    std::vector<ServiceCall> calls_;
};

class Machine {
public:
    // The memory a machine has unless it is made with more (a large image
    // store needs a machine of its size).
    static constexpr std::uint32_t kMemorySize = 16u << 20;

    // A C++ entry point. It gets the caller's registers: for an interrupt
    // the flags are those the caller had (as pushed by INT) and CS:IP/SP are
    // the caller's after the return; it changes them to answer. Changes to
    // CS, IP, SS and SP are ignored; the flags it leaves are what the caller
    // gets back (carry, zero, ...).
    using Service = std::function<void(Registers&)>;

    explicit Machine(std::uint32_t memory_size = kMemorySize);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Memory, by linear address.
    std::uint32_t memory_size() const { return memory_size_; }
    std::uint8_t* memory() { return memory_; }
    std::uint8_t read8(std::uint32_t at) const;
    std::uint16_t read16(std::uint32_t at) const;
    std::uint32_t read32(std::uint32_t at) const;
    void write8(std::uint32_t at, std::uint8_t v);
    void write16(std::uint32_t at, std::uint16_t v);
    void write32(std::uint32_t at, std::uint32_t v);
    Bytes read(std::uint32_t at, std::size_t count) const;
    void write(std::uint32_t at, const Bytes& bytes);
    // Memory from `from` up to `to` that keeps what it holds whatever is
    // written (no RAM there, a ROM): the CPU's writes and write() leave it
    // as it is, reads give its bytes as they are now. The bytes of the same
    // 4 KB pages outside the range stay memory as before. Once per machine.
    void ignore_writes(std::uint32_t from, std::uint32_t to);

    // The CPU's registers between runs.
    Registers registers() const;
    void set_registers(const Registers& regs);

    // Interrupt vectors. Every vector starts out pointing at its own BIOS
    // entry F000:(E000h + n), which runs the vector's service (none: the
    // call is only recorded) and returns with IRET.
    SegOff vector(std::uint8_t n) const;
    void set_vector(std::uint8_t n, SegOff target);
    static SegOff bios_entry(std::uint8_t n) { return {0xf000, static_cast<std::uint16_t>(0xe000 + n)}; }
    void set_service(std::uint8_t n, Service service);

    // A new entry point for CALL FAR whose code is `service`; it returns
    // with RETF, flags as the service leaves them.
    SegOff add_far_call_entry(Service service);

    // Runs from `start` with the registers as set (CS:IP taken from start).
    RunResult run(SegOff start, const RunOptions& options = {});
    // From inside a service: end the run once the service returns.
    void request_stop(std::string why);

    // Every call of a C++ entry point since the machine was made.
    const std::vector<ServiceCall>& calls() const { return calls_; }
    std::vector<ServiceCall> calls_to(std::uint8_t vector) const;
    void clear_calls() { calls_.clear(); }

    // Takes the machine as it is between runs; restore() puts it back so that
    // what runs afterwards cannot tell it from the machine then: memory, CPU,
    // entry points (those added since are gone) and the call log. restore()
    // of another machine's snapshot throws std::invalid_argument.
    MachineSnapshot snapshot() const;
    void restore(const MachineSnapshot& snapshot);

private:
    struct Impl;
    friend struct Impl;
    std::uint32_t memory_size_;
    std::uint8_t* memory_ = nullptr;
    std::unique_ptr<Impl> impl_;
    std::vector<ServiceCall> calls_;
};

}  // namespace bios_bench
