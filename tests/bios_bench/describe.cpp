/*
 * Formats one logged call on a single line, the caller's registers before the arrow and the answer
 * after it.
 */
#include <cstdio>

#include "bios_bench.h"

namespace bios_bench {

std::string describe(const ServiceCall& call) {
    // With a two-digit number the line takes 87 characters.
    char text[160];
    const Registers& i = call.in;
    const Registers& o = call.out;
    std::snprintf(text, sizeof text,
                  "%s %02Xh AX=%04Xh BX=%04Xh CX=%04Xh DX=%04Xh DS=%04Xh SI=%04Xh ES=%04Xh -> AX=%04Xh CF=%d",
                  call.entry == Entry::Interrupt ? "INT" : "FAR", call.number, i.ax(), i.bx(), i.cx(), i.dx(), i.ds,
                  i.si(), i.es, o.ax(), o.carry() ? 1 : 0);
    return text;
}

}  // namespace bios_bench
