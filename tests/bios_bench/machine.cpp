/*
 * Runs real-mode code on a Unicorn CPU and lets C++ functions answer its interrupts and far calls.
 * The engine and the C++ side share one block of memory: reads go straight to it, ordinary writes
 * go through the engine. During a run, hooks called by the engine watch for stops, deliver
 * interrupts through the vector table and run a service when the CPU reaches its entry stub. The
 * first stop recorded wins, and the run turns it into a result once the engine returns. A snapshot
 * holds memory, CPU context, services and call log for a later restore.
 */
#include "machine.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

namespace bios_bench {

namespace {

// Code of the C++ entry points, in the BIOS segment.
constexpr std::uint32_t kInterruptEntries = 0xfe000;  // one IRET per vector
constexpr std::uint32_t kFarCallEntries = 0xff000;    // PUSHF, POPF, RETF per entry
// The three code bytes are rounded up to four: entry 2 starts at FF008h, and its POPF, where the
// service runs, is at FF009h.
constexpr std::uint32_t kFarCallEntrySize = 4;
// An index below 256 also fits the eight bits that on_entry keeps as the call number.
constexpr std::uint32_t kMaxFarCallEntries = 256;

constexpr std::uint8_t kIret = 0xcf;
constexpr std::uint8_t kPushf = 0x9c;
constexpr std::uint8_t kPopf = 0x9d;
constexpr std::uint8_t kRetf = 0xcb;

// Turns a failed engine call into an exception made of the step's name and Unicorn's own error
// text.
void check(uc_err err, const char* what) {
    if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

}  // namespace

const char* to_string(Stop reason) {
    switch (reason) {
        case Stop::Address: return "stop address";
        case Stop::EndlessLoop: return "endless loop";
        case Stop::Halt: return "halt";
        case Stop::BlockLimit: return "block limit";
        case Stop::Requested: return "requested";
        case Stop::CpuError: return "cpu error";
    }
    return "?";
}

// State that the engine's C callbacks reach through their user pointer. The hooks are registered
// with this object's address, so it must not move while the engine is open. The engine is closed
// by ~Machine, not here.
struct Machine::Impl {
    Machine& machine;
    uc_engine* uc = nullptr;
    Service services[256];
    std::vector<Service> far_services;
    std::vector<uc_hook> stop_hooks;          // one per address of hooked_stops
    // Matches stop_hooks index by index, in the order the caller gave the addresses.
    std::vector<std::uint32_t> hooked_stops;
    std::uint64_t max_blocks = 0;
    std::uint64_t blocks = 0;
    // Empty while a run goes on. It is still empty when the engine returns by itself, after HLT or
    // an error, and run tells those two apart.
    std::optional<Stop> stop;
    std::string detail;
    std::uint32_t stopped_at = 0;  // linear address of the instruction not run
    std::uint32_t serving_at = 0;  // entry whose service runs
    // ignore_writes: the pages mapped as memory that drops writes in [dead_from, dead_to)
    std::uint32_t dead_pages = 0, dead_from = 0, dead_to = 0;

    // Serves CPU reads from the pages that ignore_writes took over. The offset counts from the
    // first of those pages, and bytes are joined lowest first: 34h followed by 12h gives 1234h.
    static std::uint64_t dead_read(uc_engine*, std::uint64_t offset, unsigned size, void* user) {
        const Impl& impl = *static_cast<Impl*>(user);
        std::uint64_t value = 0;
        for (unsigned k = 0; k < size; ++k)
            value |= std::uint64_t{impl.machine.memory_[impl.dead_pages + offset + k]} << (8 * k);
        return value;
    }
    // Decides byte by byte, so a write across an edge of the range is split. With dead_to =
    // C8200h, a word written at C81FFh loses its low byte, while its high byte is stored at
    // C8200h.
    static void dead_write(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value, void* user) {
        Impl& impl = *static_cast<Impl*>(user);
        for (unsigned k = 0; k < size; ++k) {
            const std::uint64_t at = impl.dead_pages + offset + k;
            if (at < impl.dead_from || at >= impl.dead_to) impl.machine.memory_[at] = static_cast<std::uint8_t>(value >> (8 * k));
        }
    }

    explicit Impl(Machine& m) : machine(m) {}

    void halt_run(Stop reason, std::string why, std::uint32_t at) {
        // Later reasons are dropped, so the result names the first stop. The hooks test stop as
        // well, because another one can still be called before the engine has left.
        if (stop) return;
        stop = reason;
        detail = std::move(why);
        stopped_at = at;
        uc_emu_stop(uc);
    }

    // A stop address: a hook on that one address, so that the code around
    // it runs without a call per instruction (several times faster).
    static void on_stop_address(uc_engine*, std::uint64_t address, std::uint32_t, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (!self->stop) self->halt_run(Stop::Address, "reached a stop address", static_cast<std::uint32_t>(address));
    }

    // Every translated block as it starts: a jump to itself always starts
    // one (its target is its own address), and the limit counts blocks.
    static void on_block(uc_engine*, std::uint64_t address, std::uint32_t, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (self->stop) return;
        const auto at = static_cast<std::uint32_t>(address);
        const std::uint8_t* code = self->machine.memory_ + at;
        // The tests below read up to three bytes, so a block starting in the last two bytes of
        // memory is not compared.
        if (at + 3 <= self->machine.memory_size_ &&
            ((code[0] == 0xeb && code[1] == 0xfe) || (code[0] == 0xe9 && code[1] == 0xfd && code[2] == 0xff))) {
            self->halt_run(Stop::EndlessLoop, "jump to itself", at);
            return;
        }
        // A block is counted only if it may run: with max_blocks = 2, two blocks run and the third
        // ends the run before its first instruction, leaving blocks at 2. The jump test comes
        // first, so a loop met exactly at the limit is still reported as a loop.
        if (self->blocks >= self->max_blocks) {
            self->halt_run(Stop::BlockLimit, "block limit reached", at);
            return;
        }
        ++self->blocks;
    }

    // Hooks `stops` alone; code translated with or without a hook at one
    // of the addresses is dropped so that it is translated again.
    void hook_stops(const std::vector<std::uint32_t>& stops) {
        // Repeated runs with the same list keep their hooks and translated code. The comparison
        // includes the order, so the same addresses in another order are hooked again.
        if (stops == hooked_stops) return;
        for (std::size_t k = 0; k < stop_hooks.size(); ++k) {
            check(uc_hook_del(uc, stop_hooks[k]), "remove a stop hook");
            check(uc_ctl_remove_cache(uc, hooked_stops[k], hooked_stops[k] + 1), "uc_ctl_remove_cache");
        }
        stop_hooks.clear();
        hooked_stops.clear();
        for (const std::uint32_t at : stops) {
            uc_hook hook;
            check(uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&on_stop_address), this, at, at),
                  "stop hook");
            stop_hooks.push_back(hook);
            hooked_stops.push_back(at);
            check(uc_ctl_remove_cache(uc, at, at + 1), "uc_ctl_remove_cache");
        }
    }

    // INT n (and CPU exceptions): deliver through the vector table as a
    // real-mode CPU does.
    static void on_interrupt(uc_engine*, std::uint32_t number, void* user) {
        auto* self = static_cast<Impl*>(user);
        Registers r = self->machine.registers();
        const std::uint32_t stack = std::uint32_t{r.ss} << 4;
        // The frame takes six bytes, and each offset wraps within 64 KB. With SP=7000h the new SP
        // is 6FFAh: IP goes there, CS to 6FFCh and FLAGS to 6FFEh.
        const auto sp = static_cast<std::uint16_t>(r.sp() - 6);
        self->machine.write16(stack + sp, r.ip());
        self->machine.write16(stack + static_cast<std::uint16_t>(sp + 2), r.cs);
        // The flags are stacked before IF and TF are cleared below, so the final IRET gives the
        // caller its own setting back.
        self->machine.write16(stack + static_cast<std::uint16_t>(sp + 4), static_cast<std::uint16_t>(r.eflags));
        const SegOff target = self->machine.vector(static_cast<std::uint8_t>(number));
        // Only the low half of ESP moves; the upper 16 bits stay as the code left them.
        std::uint32_t esp = (r.esp & 0xffff0000u) | sp;
        std::uint32_t eflags = r.eflags & ~(kInterruptFlag | 0x100u);
        std::uint32_t cs = target.segment;
        std::uint32_t eip = target.offset;
        uc_reg_write(self->uc, UC_X86_REG_ESP, &esp);
        uc_reg_write(self->uc, UC_X86_REG_EFLAGS, &eflags);
        uc_reg_write(self->uc, UC_X86_REG_CS, &cs);
        uc_reg_write(self->uc, UC_X86_REG_EIP, &eip);
    }

    // A C++ entry point is about to run: its IRET (interrupts) or its POPF
    // (far calls) finds the flags on the stack where the service left them.
    static void on_entry(uc_engine*, std::uint64_t address, std::uint32_t, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (self->stop) return;
        const auto at = static_cast<std::uint32_t>(address);
        Machine& m = self->machine;
        Registers r = m.registers();
        const std::uint32_t stack = std::uint32_t{r.ss} << 4;
        // Gives the linear address of the word k bytes above SP, wrapped within the stack segment.
        auto stacked = [&](int k) { return stack + static_cast<std::uint16_t>(r.sp() + k); };

        ServiceCall call;
        std::uint32_t flags_at = 0;
        // Turned below into the caller's view, as if the stub had already returned. The service
        // and the log then see the caller's CS:IP, SP and flags instead of the stub's.
        Registers in = r;
        if (at >= kInterruptEntries && at < kInterruptEntries + 256) {
            call.entry = Entry::Interrupt;
            call.number = static_cast<std::uint8_t>(at - kInterruptEntries);
            in.eip = m.read16(stacked(0));
            in.cs = m.read16(stacked(2));
            flags_at = stacked(4);
            in.set_sp(static_cast<std::uint16_t>(r.sp() + 6));
        } else {
            const std::uint32_t index = (at - kFarCallEntries) / kFarCallEntrySize;
            // Only an entry's second byte, the POPF, runs a service, because PUSHF must have
            // stacked the flags first. The hook also covers the gap between the two tables; there
            // the unsigned subtraction wraps to a huge index, which the size test turns away.
            if ((at - kFarCallEntries) % kFarCallEntrySize != 1 || index >= self->far_services.size()) return;
            call.entry = Entry::FarCall;
            call.number = static_cast<std::uint8_t>(index);
            flags_at = stacked(0);
            in.eip = m.read16(stacked(2));
            in.cs = m.read16(stacked(4));
            // Flags, IP and CS take six bytes here too, but the flags lie lowest, whereas an
            // interrupt frame has them on top.
            in.set_sp(static_cast<std::uint16_t>(r.sp() + 6));
        }
        // The stack holds just the low 16 flag bits, so the upper half comes from the CPU.
        in.eflags = (r.eflags & 0xffff0000u) | m.read16(flags_at);

        Registers out = in;
        const Service& service =
            call.entry == Entry::Interrupt ? self->services[call.number] : self->far_services[call.number];
        self->serving_at = at;
        // Without a service, out stays equal to in: the caller gets its registers back unchanged
        // and the call is still logged.
        if (service) service(out);

        // What a service may change: the general and data segment registers,
        // and the flags, which go back through the stack.
        out.cs = in.cs;
        out.eip = in.eip;
        out.ss = in.ss;
        out.esp = in.esp;
        self->write_answer(out);
        m.write16(flags_at, static_cast<std::uint16_t>(out.eflags));
        call.in = in;
        call.out = out;
        // Logged after the service has run, so the record has both sides. A call whose service
        // asked for a stop is logged too.
        m.calls_.push_back(call);
    }

    // Leaves out CS, EIP, SS, ESP and EFLAGS: the stub has yet to run its IRET, or its POPF and
    // RETF, and needs the stack as it is.
    void write_answer(const Registers& r) {
        const std::pair<int, std::uint32_t> values[] = {
            {UC_X86_REG_EAX, r.eax}, {UC_X86_REG_EBX, r.ebx}, {UC_X86_REG_ECX, r.ecx}, {UC_X86_REG_EDX, r.edx},
            {UC_X86_REG_ESI, r.esi}, {UC_X86_REG_EDI, r.edi}, {UC_X86_REG_EBP, r.ebp}, {UC_X86_REG_DS, r.ds},
            {UC_X86_REG_ES, r.es},   {UC_X86_REG_FS, r.fs},   {UC_X86_REG_GS, r.gs},
        };
        for (auto [id, value] : values) uc_reg_write(uc, id, &value);
    }
};

Machine::Machine(std::uint32_t memory_size) : memory_size_(memory_size), impl_(std::make_unique<Impl>(*this)) {
    // Both the allocation and the mapping work in 4 KB pages, so the size must be a multiple of
    // 4096. It must also reach past the interrupt stubs at FE000h, or the writes below throw.
    memory_ = static_cast<std::uint8_t*>(std::aligned_alloc(4096, memory_size_));
    if (memory_ == nullptr) throw std::runtime_error("no memory for the bench");
    std::memset(memory_, 0, memory_size_);
    check(uc_open(UC_ARCH_X86, UC_MODE_16, &impl_->uc), "uc_open");
    // Maps these very bytes into the engine, so whatever the CPU stores is visible to read8 and
    // the hooks without copying.
    check(uc_mem_map_ptr(impl_->uc, 0, memory_size_, UC_PROT_ALL, memory_), "uc_mem_map_ptr");

    for (int n = 0; n < 256; ++n) {
        const SegOff entry = bios_entry(static_cast<std::uint8_t>(n));
        write8(entry.linear(), kIret);
        set_vector(static_cast<std::uint8_t>(n), entry);
    }

    uc_hook hook;
    // A begin above the end, here 1 and 0, makes Unicorn call the hook for every address.
    check(uc_hook_add(impl_->uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&Impl::on_block), impl_.get(), 1, 0),
          "block hook");
    check(uc_hook_add(impl_->uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&Impl::on_interrupt), impl_.get(), 1,
                      0),
          "interrupt hook");
    // The bounds keep this per-instruction callback to the stub area, so other code runs without
    // it.
    check(uc_hook_add(impl_->uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&Impl::on_entry), impl_.get(),
                      kInterruptEntries, kFarCallEntries + kMaxFarCallEntries * kFarCallEntrySize),
          "entry hook");
}

Machine::~Machine() {
    // The engine goes first, since it still has memory_ mapped.
    if (impl_->uc != nullptr) uc_close(impl_->uc);
    std::free(memory_);
}

// Single reads wrap at the end of memory, so with 16 MB address 1000000h reads byte 0. The block
// read and write throw instead.
std::uint8_t Machine::read8(std::uint32_t at) const { return memory_[at % memory_size_]; }
std::uint16_t Machine::read16(std::uint32_t at) const {
    return static_cast<std::uint16_t>(read8(at) | (read8(at + 1) << 8));
}
std::uint32_t Machine::read32(std::uint32_t at) const { return read16(at) | (std::uint32_t{read16(at + 2)} << 16); }

// Writes go through the CPU's memory interface so that code it has already
// translated there is dropped (a boot sector read over an older one).
void Machine::write8(std::uint32_t at, std::uint8_t v) { write(at, Bytes{v}); }
// Both bytes go in one write, so a word that crosses the end of memory throws before either is
// stored.
void Machine::write16(std::uint32_t at, std::uint16_t v) {
    write(at, Bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
}
void Machine::write32(std::uint32_t at, std::uint32_t v) {
    write(at, Bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                    static_cast<std::uint8_t>(v >> 24)});
}

Bytes Machine::read(std::uint32_t at, std::size_t count) const {
    // The first test keeps the subtraction from wrapping, and no sum is formed that could
    // overflow. Reading zero bytes right at the end is allowed and gives an empty result.
    if (at > memory_size_ || count > memory_size_ - at) throw std::out_of_range("read beyond the bench's memory");
    return Bytes(memory_ + at, memory_ + at + count);
}

void Machine::ignore_writes(std::uint32_t from, std::uint32_t to) {
    // dead_to doubles as the mark that a range is set: since from < to, it is at least 1, and a
    // second call throws.
    if (from >= to || to > memory_size_ || impl_->dead_to != 0) throw std::invalid_argument("ignore_writes: a range in memory, once");
    // Mappings come in whole pages: C0100h to C8200h takes over C0000h to C9000h. The bytes of
    // those pages outside the range stay writable through dead_write.
    const std::uint32_t first = from & ~0xfffu, end = (to + 0xfff) & ~0xfffu;
    impl_->dead_pages = first;
    impl_->dead_from = from;
    impl_->dead_to = to;
    // The pages must be unmapped before callbacks can take their place. memory_ itself keeps its
    // contents, which dead_read goes on returning.
    check(uc_mem_unmap(impl_->uc, first, end - first), "uc_mem_unmap");
    check(uc_mmio_map(impl_->uc, first, end - first, &Impl::dead_read, impl_.get(), &Impl::dead_write, impl_.get()),
          "uc_mmio_map");
}

void Machine::write(std::uint32_t at, const Bytes& bytes) {
    if (at > memory_size_ || bytes.size() > memory_size_ - at) throw std::out_of_range("write beyond the bench's memory");
    if (bytes.empty()) return;
    check(uc_mem_write(impl_->uc, at, bytes.data(), bytes.size()), "uc_mem_write");
    // Unicorn 2.0 keeps code it translated from these bytes unless told:
    // a caller rewritten in place would otherwise run as it was.
    check(uc_ctl_remove_cache(impl_->uc, at, at + bytes.size()), "uc_ctl_remove_cache");
}

namespace {
// Ties a Unicorn register to a field of Registers. Exactly one member pointer is set, wide for
// 32-bit registers or segment for 16-bit ones; the copy loops choose by testing wide.
struct RegisterSlot {
    int id;
    std::uint32_t Registers::*wide;
    std::uint16_t Registers::*segment;
};
const RegisterSlot kRegisterSlots[] = {
    {UC_X86_REG_EAX, &Registers::eax, nullptr}, {UC_X86_REG_EBX, &Registers::ebx, nullptr},
    {UC_X86_REG_ECX, &Registers::ecx, nullptr}, {UC_X86_REG_EDX, &Registers::edx, nullptr},
    {UC_X86_REG_ESI, &Registers::esi, nullptr}, {UC_X86_REG_EDI, &Registers::edi, nullptr},
    {UC_X86_REG_EBP, &Registers::ebp, nullptr}, {UC_X86_REG_ESP, &Registers::esp, nullptr},
    {UC_X86_REG_EIP, &Registers::eip, nullptr}, {UC_X86_REG_EFLAGS, &Registers::eflags, nullptr},
    {UC_X86_REG_CS, nullptr, &Registers::cs},   {UC_X86_REG_DS, nullptr, &Registers::ds},
    {UC_X86_REG_ES, nullptr, &Registers::es},   {UC_X86_REG_SS, nullptr, &Registers::ss},
    {UC_X86_REG_FS, nullptr, &Registers::fs},   {UC_X86_REG_GS, nullptr, &Registers::gs},
};
}  // namespace

Registers Machine::registers() const {
    Registers r;
    for (const auto& slot : kRegisterSlots) {
        // Zeroed first, because the engine may store fewer than four bytes for a segment register.
        std::uint32_t v = 0;
        uc_reg_read(impl_->uc, slot.id, &v);
        if (slot.wide) r.*slot.wide = v;
        else r.*slot.segment = static_cast<std::uint16_t>(v);
    }
    return r;
}

// Sets CS and EIP as well, but run replaces both with its own start address.
void Machine::set_registers(const Registers& r) {
    for (const auto& slot : kRegisterSlots) {
        std::uint32_t v = slot.wide ? r.*slot.wide : r.*slot.segment;
        uc_reg_write(impl_->uc, slot.id, &v);
    }
}

// The offset lies below the segment: vector 13h has its offset at 4Ch and its segment at 4Eh.
SegOff Machine::vector(std::uint8_t n) const { return {read16(n * 4u + 2), read16(n * 4u)}; }

void Machine::set_vector(std::uint8_t n, SegOff target) {
    write16(n * 4u, target.offset);
    write16(n * 4u + 2, target.segment);
}

void Machine::set_service(std::uint8_t n, Service service) { impl_->services[n] = std::move(service); }

SegOff Machine::add_far_call_entry(Service service) {
    if (impl_->far_services.size() >= kMaxFarCallEntries) throw std::length_error("too many far-call entries");
    // The address follows from the index in far_services, and on_entry works the index out again
    // from the address. Entries must therefore keep their places.
    const std::uint32_t at = kFarCallEntries + static_cast<std::uint32_t>(impl_->far_services.size()) * kFarCallEntrySize;
    write(at, Bytes{kPushf, kPopf, kRetf});
    impl_->far_services.push_back(std::move(service));
    return {0xf000, static_cast<std::uint16_t>(at - 0xf0000)};
}

void Machine::request_stop(std::string why) {
    // The stop is placed at the stub whose service runs, so the run ends before the IRET or POPF
    // and the answer is still on its way to the caller.
    impl_->halt_run(Stop::Requested, std::move(why), impl_->serving_at);
}

RunResult Machine::run(SegOff start, const RunOptions& options) {
    impl_->hook_stops(options.stop_at);
    impl_->max_blocks = options.max_blocks;
    impl_->blocks = 0;
    // A reason left from the last run would make the hooks return at once and halt_run ignore new
    // stops. The call log is not cleared here and goes on across runs.
    impl_->stop.reset();
    impl_->detail.clear();

    std::uint32_t cs = start.segment;
    // CS must be in place before the start, because uc_emu_start takes a linear address and no
    // segment.
    check(uc_reg_write(impl_->uc, UC_X86_REG_CS, &cs), "set CS");
    const uc_err err = uc_emu_start(impl_->uc, start.linear(), 0, 0, 0);

    std::uint32_t cs_now = 0;
    std::uint32_t eip = 0;
    uc_reg_read(impl_->uc, UC_X86_REG_CS, &cs_now);
    uc_reg_read(impl_->uc, UC_X86_REG_EIP, &eip);
    // The CPU returns by itself only from HLT, with IP past it; the stop is
    // told as the other stops are, before the instruction.
    const std::uint32_t after = ((cs_now << 4) + (eip & 0xffff)) % memory_size_;
    // For an HLT at 0502h the CPU returns with IP=0503h; the byte before it is F4h, so the stop is
    // put at 0502h. Testing after > 0 keeps the index from going below the start of memory.
    if (!impl_->stop && err == UC_ERR_OK && after > 0 && memory_[after - 1] == 0xf4) {
        impl_->stop = Stop::Halt;
        impl_->detail = "HLT";
        impl_->stopped_at = after - 1;
    }
    if (impl_->stop) {
        // A stop from a hook leaves the linear address in EIP; make it CS:IP.
        eip = (impl_->stopped_at - (cs_now << 4)) & 0xffff;
        // With CS=07C0h, a stop at linear 7C00h gives IP=0000h. This comes before registers()
        // below, so the result carries the corrected IP.
        uc_reg_write(impl_->uc, UC_X86_REG_EIP, &eip);
    }

    RunResult result;
    result.regs = registers();
    result.blocks = impl_->blocks;
    if (impl_->stop) {
        result.reason = *impl_->stop;
        result.detail = impl_->detail;
    } else {
        // No hook asked for a stop and no HLT was found, so either the engine reported an error or
        // it returned without a known reason.
        result.reason = Stop::CpuError;
        result.detail = err != UC_ERR_OK ? uc_strerror(err) : "the CPU stopped by itself";
    }
    return result;
}

std::vector<ServiceCall> Machine::calls_to(std::uint8_t vector) const {
    std::vector<ServiceCall> found;
    for (const auto& call : calls_)
        if (call.entry == Entry::Interrupt && call.number == vector) found.push_back(call);
    return found;
}

}  // namespace bios_bench

namespace bios_bench {

namespace {
constexpr std::uint32_t kPageSize = 4096;
// Represents the pages that a snapshot leaves out, both when they are skipped and when they are
// put back.
const std::uint8_t kZeroPage[kPageSize] = {};

bool all_zeros(const std::uint8_t* page) { return std::memcmp(page, kZeroPage, kPageSize) == 0; }
}  // namespace

MachineSnapshot::MachineSnapshot(MachineSnapshot&& other) noexcept { *this = std::move(other); }

MachineSnapshot& MachineSnapshot::operator=(MachineSnapshot&& other) noexcept {
    if (this == &other) return *this;
    // The context held so far is freed before the other's is taken over. The exchange below leaves
    // null behind, so each context is freed once.
    if (cpu_ != nullptr) uc_context_free(static_cast<uc_context*>(cpu_));
    owner_ = other.owner_;
    page_numbers_ = std::move(other.page_numbers_);
    pages_ = std::move(other.pages_);
    cpu_ = std::exchange(other.cpu_, nullptr);
    services_ = std::move(other.services_);
    far_services_ = std::move(other.far_services_);
    calls_ = std::move(other.calls_);
    return *this;
}

MachineSnapshot::~MachineSnapshot() {
    if (cpu_ != nullptr) uc_context_free(static_cast<uc_context*>(cpu_));
}

// The memory is kept as its pages that are not all zeros: a booted machine
// holds a few MB of its 16.
MachineSnapshot Machine::snapshot() const {
    MachineSnapshot s;
    s.owner_ = this;
    for (std::uint32_t page = 0; page < memory_size_ / kPageSize; ++page) {
        const std::uint8_t* at = memory_ + page * kPageSize;
        if (all_zeros(at)) continue;
        // Numbers are added in ascending order, which restore relies on. Entry k belongs to the
        // 4096 bytes of pages_ starting at k * 4096.
        s.page_numbers_.push_back(page);
        s.pages_.insert(s.pages_.end(), at, at + kPageSize);
    }
    uc_context* cpu = nullptr;
    check(uc_context_alloc(impl_->uc, &cpu), "uc_context_alloc");
    // Handed to the snapshot before the save, so its destructor frees the context if the save
    // throws.
    s.cpu_ = cpu;
    check(uc_context_save(impl_->uc, cpu), "uc_context_save");
    s.services_.assign(std::begin(impl_->services), std::end(impl_->services));
    s.far_services_ = impl_->far_services;
    s.calls_ = calls_;
    return s;
}

void Machine::restore(const MachineSnapshot& s) {
    if (s.owner_ != this) throw std::invalid_argument("a snapshot goes back only onto its own machine");
    // Only the pages that differ are written back, and the code the CPU
    // translated from them dropped (flushing all of it costs seconds here).
    std::size_t kept = 0;
    // Walks the stored pages in step with memory. With page_numbers_ = {0, 7}, page 0 takes the
    // first 4096 bytes, pages 1 to 6 are compared with zeros, and page 7 takes the next 4096. A
    // page dirtied since the snapshot but absent from it is thus zeroed.
    for (std::uint32_t page = 0; page < memory_size_ / kPageSize; ++page) {
        const bool stored = kept < s.page_numbers_.size() && s.page_numbers_[kept] == page;
        const std::uint8_t* was = stored ? s.pages_.data() + kept++ * kPageSize : kZeroPage;
        std::uint8_t* now = memory_ + page * kPageSize;
        if (std::memcmp(now, was, kPageSize) == 0) continue;
        std::memcpy(now, was, kPageSize);
        check(uc_ctl_remove_cache(impl_->uc, page * kPageSize, (page + 1) * kPageSize), "drop the translated code");
    }
    // Stop hooks and an ignore_writes range are not part of the snapshot and stay as they are.
    check(uc_context_restore(impl_->uc, static_cast<uc_context*>(s.cpu_)), "uc_context_restore");
    std::copy(s.services_.begin(), s.services_.end(), std::begin(impl_->services));
    impl_->far_services = s.far_services_;
    calls_ = s.calls_;
}

}  // namespace bios_bench
