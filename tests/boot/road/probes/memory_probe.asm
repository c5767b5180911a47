; A floppy boot sector that writes on COM1 what the BIOS's memory queries
; answer, in hexadecimal, one line each:
;   INT12 <KB>
;   88 <KB above 1 MB>            (or "88 none" with carry)
;   E801 <AX> <BX> <CX> <DX>      (or "E801 none")
;   E820 <base> <length> <type>   one line a range, base and length as
;                                 16 digits, type as 8
;   MEMORY PROBE END

        cpu     386
        bits    16
        org     7c00h

ENTRY           equ     0600h                   ; the E820h entry lands at 0000:0600
SMAP            equ     534d4150h

        jmp     short start
        nop
        db      "MEMPROBE"
        dw      512
        db      1
        dw      1
        db      2
        dw      224
        dw      2880
        db      0f0h
        dw      9
        dw      18
        dw      2
        dd      0
        dd      0
        db      0, 0, 29h
        dd      12345678h
        db      "MEMPROBE   ", "FAT12   "

start:
        cli
        xor     ax, ax
        mov     ds, ax
        mov     es, ax
        mov     ss, ax
        mov     sp, 7c00h
        sti
        cld
        mov     ax, 00e3h                       ; COM1 at 9600 baud, 8 bits, no parity
        xor     dx, dx
        int     14h

        mov     si, msg_int12
        call    put_text
        int     12h
        call    put_word_line

        mov     si, msg_88
        call    put_text
        mov     ah, 88h
        clc
        int     15h
        jc      .no_88
        call    put_word_line
        jmp     short .e801
.no_88:
        call    put_none
.e801:
        mov     si, msg_e801
        call    put_text
        mov     ax, 0e801h
        xor     bx, bx
        xor     cx, cx
        xor     dx, dx
        clc
        int     15h
        jc      .no_e801
        call    put_word_space
        mov     ax, bx
        call    put_word_space
        mov     ax, cx
        call    put_word_space
        mov     ax, dx
        call    put_word_line
        jmp     short .e820
.no_e801:
        call    put_none

.e820:
        xor     ebx, ebx
.next_range:
        mov     eax, 0e820h
        mov     edx, SMAP
        mov     ecx, 20
        mov     di, ENTRY
        int     15h
        jc      .end
        cmp     eax, SMAP
        jne     .end
        push    ebx
        mov     si, msg_e820
        call    put_text
        mov     si, ENTRY + 4
        call    put_dword_at                    ; base, high half first
        mov     si, ENTRY
        call    put_dword_at
        call    put_space
        mov     si, ENTRY + 12
        call    put_dword_at
        mov     si, ENTRY + 8
        call    put_dword_at
        call    put_space
        mov     si, ENTRY + 16
        call    put_dword_at
        call    put_line_end
        pop     ebx
        test    ebx, ebx
        jnz     .next_range
.end:
        mov     si, msg_end
        call    put_text
.halt:
        hlt
        jmp     short .halt

put_none:
        mov     si, msg_none
        jmp     short put_text

; put_dword_at: the u32 at [SI] as 8 digits.
put_dword_at:
        mov     ax, [si + 2]
        call    put_word
        mov     ax, [si]
        jmp     short put_word

put_word_space:
        call    put_word
put_space:
        mov     al, ' '
        jmp     short put_char

put_word_line:
        call    put_word
put_line_end:
        mov     si, msg_line_end
        jmp     short put_text

; put_word: AX as 4 digits.
put_word:
        push    cx
        mov     cx, 4
.digit:
        rol     ax, 4
        push    ax
        and     al, 0fh
        add     al, '0'
        cmp     al, '9'
        jbe     .put
        add     al, 'A' - '9' - 1
.put:
        call    put_char
        pop     ax
        loop    .digit
        pop     cx
        ret

%include "com1_output.inc"

msg_int12:      db      "INT12 ", 0
msg_88:         db      "88 ", 0
msg_e801:       db      "E801 ", 0
msg_e820:       db      "E820 ", 0
msg_none:       db      "none"
msg_line_end:   db      13, 10, 0
msg_end:        db      "MEMORY PROBE END", 13, 10, 0

        times   510 - ($ - $$) db 0
        dw      0aa55h
