#include "marked_image.h"

#include <algorithm>
#include <iterator>

namespace testing_support {

Bytes marked_image(std::size_t size, const std::string& marker) {
    // cli; xor ax,ax; mov ds,ax; mov ss,ax; mov sp,7C00h; sti; mov si,7C1Fh
    // next: lodsb; test al,al; jz halt; mov ah,0Eh; mov bx,7; int 10h; jmp next
    // halt: hlt; jmp halt; then the text at 7C1Fh
    const unsigned char code[] = {0xFA, 0x31, 0xC0, 0x8E, 0xD8, 0x8E, 0xD0, 0xBC, 0x00, 0x7C, 0xFB,
                                  0xBE, 0x1F, 0x7C, 0xAC, 0x84, 0xC0, 0x74, 0x09, 0xB4, 0x0E, 0xBB,
                                  0x07, 0x00, 0xCD, 0x10, 0xEB, 0xF2, 0xF4, 0xEB, 0xFD};
    static_assert(sizeof code == 0x1F);
    Bytes image(size);
    for (std::size_t at = 512; at + 4 <= size; at += 512)
        for (int i = 0; i < 4; ++i) image[at + i] = static_cast<unsigned char>((at / 512) >> (8 * i));
    std::copy(std::begin(code), std::end(code), image.begin());
    std::copy(marker.begin(), marker.end(), image.begin() + sizeof code);
    image[510] = 0x55;
    image[511] = 0xAA;
    return image;
}

}  // namespace testing_support
