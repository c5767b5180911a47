// Real-mode register file of the bench's CPU, with the 8- and 16-bit views
// that BIOS calls speak in.
#pragma once

#include <cstdint>

namespace bios_bench {

// A real-mode address.
struct SegOff {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
    // The segment is widened before the shift, so the sum keeps its 21st bit instead of wrapping
    // at 1 MB: 0810:0109 gives 0x8209, and FFFF:FFFF gives 0x10FFEF.
    constexpr std::uint32_t linear() const { return (std::uint32_t{segment} << 4) + offset; }
    // Compares the pair, not the place it names: 0000:7C00 and 07C0:0000 share a linear address
    // yet are unequal.
    friend constexpr bool operator==(SegOff, SegOff) = default;
};

inline constexpr std::uint32_t kCarryFlag = 1u << 0;
inline constexpr std::uint32_t kZeroFlag = 1u << 6;
inline constexpr std::uint32_t kInterruptFlag = 1u << 9;

struct Registers {
    std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
    std::uint32_t esi = 0, edi = 0, ebp = 0, esp = 0;
    std::uint16_t cs = 0, ds = 0, es = 0, ss = 0, fs = 0, gs = 0;
    std::uint32_t eip = 0;
    // Bit 1 of EFLAGS is reserved and reads as one on x86, so this start value has carry, zero and
    // interrupts off.
    std::uint32_t eflags = 0x0002;

    std::uint16_t ax() const { return static_cast<std::uint16_t>(eax); }
    std::uint16_t bx() const { return static_cast<std::uint16_t>(ebx); }
    std::uint16_t cx() const { return static_cast<std::uint16_t>(ecx); }
    std::uint16_t dx() const { return static_cast<std::uint16_t>(edx); }
    std::uint16_t si() const { return static_cast<std::uint16_t>(esi); }
    std::uint16_t di() const { return static_cast<std::uint16_t>(edi); }
    std::uint16_t bp() const { return static_cast<std::uint16_t>(ebp); }
    std::uint16_t sp() const { return static_cast<std::uint16_t>(esp); }
    std::uint16_t ip() const { return static_cast<std::uint16_t>(eip); }
    std::uint8_t al() const { return low(eax); }
    std::uint8_t ah() const { return high(eax); }
    std::uint8_t bl() const { return low(ebx); }
    std::uint8_t bh() const { return high(ebx); }
    std::uint8_t cl() const { return low(ecx); }
    std::uint8_t ch() const { return high(ecx); }
    std::uint8_t dl() const { return low(edx); }
    std::uint8_t dh() const { return high(edx); }

    // The 16-bit setters go through set16(), which keeps the register's upper half. Cases that
    // load a full 32-bit value first can therefore still tell whether that half survived a call.
    void set_ax(std::uint16_t v) { set16(eax, v); }
    void set_bx(std::uint16_t v) { set16(ebx, v); }
    void set_cx(std::uint16_t v) { set16(ecx, v); }
    void set_dx(std::uint16_t v) { set16(edx, v); }
    void set_si(std::uint16_t v) { set16(esi, v); }
    void set_di(std::uint16_t v) { set16(edi, v); }
    void set_sp(std::uint16_t v) { set16(esp, v); }
    void set_al(std::uint8_t v) { eax = (eax & ~0xffu) | v; }
    // Clears bits 8-15 and puts the byte there, leaving AL and the upper half: with EAX =
    // 0x12345678, set_ah(0xab) gives 0x1234ab78. The byte is widened first so that the shift takes
    // place in 32 unsigned bits.
    void set_ah(std::uint8_t v) { eax = (eax & ~0xff00u) | (std::uint32_t{v} << 8); }
    void set_bl(std::uint8_t v) { ebx = (ebx & ~0xffu) | v; }
    void set_bh(std::uint8_t v) { ebx = (ebx & ~0xff00u) | (std::uint32_t{v} << 8); }
    void set_cl(std::uint8_t v) { ecx = (ecx & ~0xffu) | v; }
    void set_ch(std::uint8_t v) { ecx = (ecx & ~0xff00u) | (std::uint32_t{v} << 8); }
    void set_dl(std::uint8_t v) { edx = (edx & ~0xffu) | v; }
    void set_dh(std::uint8_t v) { edx = (edx & ~0xff00u) | (std::uint32_t{v} << 8); }

    bool carry() const { return (eflags & kCarryFlag) != 0; }
    bool interrupts_enabled() const { return (eflags & kInterruptFlag) != 0; }
    void set_carry(bool on) { eflags = on ? (eflags | kCarryFlag) : (eflags & ~kCarryFlag); }
    void set_zero(bool on) { eflags = on ? (eflags | kZeroFlag) : (eflags & ~kZeroFlag); }

    // Takes only the low 16 bits of EIP, so the result is a real-mode address even if the upper
    // half is set.
    SegOff at() const { return {cs, ip()}; }

private:
    static std::uint8_t low(std::uint32_t r) { return static_cast<std::uint8_t>(r); }
    static std::uint8_t high(std::uint32_t r) { return static_cast<std::uint8_t>(r >> 8); }
    static void set16(std::uint32_t& r, std::uint16_t v) { r = (r & 0xffff0000u) | v; }
};

}  // namespace bios_bench
