; MEMFILL.COM: a DOS program that does what RAM disks, DOS extenders without
; XMS and memory testers do with the BIOS's answers. It prints what INT 15h
; AH=88h, AX=E801h and AX=E820h report (and the XMS manager's free memory,
; when there is one), fills all the extended memory that AH=88h reports with
; the text "QXMEMFIL" through INT 15h AH=87h block moves, then reads
; A:\DATA.BIN and checks every byte against the pattern the test wrote:
; byte i = low byte of (i + 7 * (i / 512)). One line each, "QVMEM ...",
; ending with "QVMEM END". Built by the tests with NASM (-f bin).

        cpu     386
        bits    16
        org     100h

BUFFER_BYTES    equ     8000h                   ; 32 KB, one block move
SMAP            equ     534d4150h

start:
        cld
        ; --- what the BIOS tells ---
        mov     ah, 88h
        clc
        int     15h
        mov     [ext_kb], ax
        setc    [ext_carry]
        mov     dx, txt_88h
        call    print
        mov     ax, [ext_kb]
        call    hex16
        mov     dx, txt_cf
        call    print
        mov     al, [ext_carry]
        call    hex_digit
        call    newline

        mov     ax, 0e801h
        xor     bx, bx
        xor     cx, cx
        xor     dx, dx
        clc
        int     15h
        setc    [scratch]
        push    dx
        push    cx
        push    bx
        push    ax
        mov     dx, txt_e801
        call    print
        mov     si, txt_regs
        mov     cx, 4
.e801_register:
        mov     dx, si
        call    print
        add     si, 5
        pop     ax
        call    hex16
        loop    .e801_register
        mov     dx, txt_cf
        call    print
        mov     al, [scratch]
        call    hex_digit
        call    newline

        xor     ebx, ebx
.e820:
        mov     eax, 0e820h
        mov     edx, SMAP
        mov     ecx, 24
        push    ds
        pop     es
        mov     di, entry
        mov     dword [entry + 20], 1
        int     15h
        jc      .e820_done
        cmp     eax, SMAP
        jne     .e820_done
        push    ebx
        mov     dx, txt_e820
        call    print
        mov     eax, [entry + 4]
        call    hex32
        mov     eax, [entry]
        call    hex32
        call    space
        mov     eax, [entry + 12]
        call    hex32
        mov     eax, [entry + 8]
        call    hex32
        call    space
        mov     eax, [entry + 16]
        call    hex32
        call    newline
        pop     ebx
        test    ebx, ebx
        jnz     .e820
.e820_done:

        ; --- the XMS manager's free memory ---
        mov     ax, 4300h
        int     2fh
        cmp     al, 80h
        jne     .no_xms
        mov     ax, 4310h
        int     2fh
        mov     [xms_entry], bx
        mov     [xms_entry + 2], es
        mov     ah, 08h
        call    far [xms_entry]
        push    ax
        push    dx
        mov     dx, txt_xms_free
        call    print
        pop     ax
        call    hex16
        mov     dx, txt_largest
        call    print
        pop     ax
        call    hex16
        call    newline
        jmp     short .fill
.no_xms:
        mov     dx, txt_xms_none
        call    print

        ; --- fill what AH=88h reported ---
.fill:
        push    ds
        pop     es
        mov     di, buffer
        mov     cx, BUFFER_BYTES / 8
.pattern:
        mov     si, fill_text
        movsd
        movsd
        loop    .pattern
        mov     ax, ds
        movzx   eax, ax
        shl     eax, 4
        add     eax, buffer
        mov     bx, bm_source
        call    set_base
        mov     edi, 100000h                    ; destination, linear
        movzx   ebp, word [ext_kb]
        cmp     byte [ext_carry], 0
        je      .sized
        xor     ebp, ebp
.sized:
        shl     ebp, 10
        add     ebp, edi                        ; end of the memory to fill
        xor     esi, esi                        ; moves made
.move:
        mov     ecx, ebp
        sub     ecx, edi
        jbe     .filled
        cmp     ecx, BUFFER_BYTES
        jbe     .piece
        mov     ecx, BUFFER_BYTES
.piece:
        push    ecx
        mov     eax, edi
        mov     bx, bm_destination
        call    set_base
        shr     cx, 1                           ; words
        push    ds
        pop     es
        push    si
        mov     si, bm_table
        mov     ah, 87h
        int     15h
        pop     si
        pop     ecx
        jc      .move_failed
        inc     esi
        add     edi, ecx
        jmp     short .move
.move_failed:
        mov     dx, txt_move_failed
        call    print
        mov     eax, edi
        call    hex32
        call    newline
.filled:
        mov     dx, txt_filled
        call    print
        mov     eax, edi
        call    hex32
        mov     dx, txt_moves
        call    print
        mov     eax, esi
        call    hex32
        call    newline

        ; --- read A:\DATA.BIN back ---
        mov     ax, 3d00h
        mov     dx, data_name
        int     21h
        jc      .no_file
        mov     [handle], ax
        xor     ebp, ebp                        ; offset in the file
.read:
        mov     ah, 3fh
        mov     bx, [handle]
        mov     cx, BUFFER_BYTES
        mov     dx, buffer
        int     21h
        jc      .read_failed
        test    ax, ax
        jz      .data_end
        mov     cx, ax
        mov     si, buffer
.check:
        mov     eax, ebp
        shr     eax, 9
        imul    eax, eax, 7
        add     eax, ebp
        cmp     [si], al
        jne     .bad
        inc     si
        inc     ebp
        loop    .check
        jmp     short .read
.bad:
        mov     dx, txt_data_bad
        call    print
        mov     eax, ebp
        call    hex32
        call    newline
        jmp     short .close
.read_failed:
        mov     dx, txt_read_failed
        call    print
        mov     eax, ebp
        call    hex32
        call    newline
        jmp     short .close
.data_end:
        mov     dx, txt_data_ok
        call    print
        mov     eax, ebp
        call    hex32
        call    newline
.close:
        mov     ah, 3eh
        mov     bx, [handle]
        int     21h
        jmp     short .end
.no_file:
        mov     dx, txt_no_file
        call    print
.end:
        mov     dx, txt_end
        call    print
        mov     ax, 4c00h
        int     21h

; set_base: descriptor at BX gets the linear base EAX (bits 0-31).
set_base:
        mov     [bx + 2], ax
        shr     eax, 16
        mov     [bx + 4], al
        mov     [bx + 7], ah
        ret

; print: the "$"-ended text at DX.
print:
        push    ax
        mov     ah, 09h
        int     21h
        pop     ax
        ret

newline:
        push    dx
        mov     dx, txt_newline
        call    print
        pop     dx
        ret

space:
        push    ax
        mov     al, ' '
        call    put_char
        pop     ax
        ret

; hex32 / hex16 / hex_digit: EAX, AX, the low nibble of AL in hexadecimal.
hex32:
        push    eax
        shr     eax, 16
        call    hex16
        pop     eax
hex16:
        push    cx
        mov     cx, 4
.digit:
        rol     ax, 4
        push    ax
        call    hex_digit
        pop     ax
        loop    .digit
        pop     cx
        ret
hex_digit:
        push    ax
        and     al, 0fh
        add     al, '0'
        cmp     al, '9'
        jbe     .put
        add     al, 'A' - '9' - 1
.put:
        call    put_char
        pop     ax
        ret

put_char:
        push    ax
        push    dx
        mov     dl, al
        mov     ah, 02h
        int     21h
        pop     dx
        pop     ax
        ret

txt_88h:        db      "QVMEM 88h AX=$"
txt_cf:         db      " CF=$"
txt_e801:       db      "QVMEM E801$"
txt_regs:       db      " AX=$ BX=$ CX=$ DX=$"
txt_e820:       db      "QVMEM E820 $"
txt_xms_free:   db      "QVMEM XMS free=$"
txt_largest:    db      " largest=$"
txt_xms_none:   db      "QVMEM XMS none", 13, 10, "$"
txt_move_failed: db     "QVMEM move failed at $"
txt_filled:     db      "QVMEM filled to $"
txt_moves:      db      " moves=$"
txt_data_ok:    db      "QVMEM data OK bytes=$"
txt_data_bad:   db      "QVMEM data BAD at $"
txt_read_failed: db     "QVMEM data read failed at $"
txt_no_file:    db      "QVMEM data missing", 13, 10, "$"
txt_end:        db      "QVMEM END", 13, 10, "$"
txt_newline:    db      13, 10, "$"
fill_text:      db      "QXMEMFIL"
data_name:      db      "A:\DATA.BIN", 0

ext_kb:         dw      0
ext_carry:      db      0
scratch:        db      0
handle:         dw      0
xms_entry:      dd      0
entry:          times 24 db 0

bm_table:       times   16 db 0
bm_source:      dw      0ffffh
                db      0, 0, 0, 93h, 0, 0
bm_destination: dw      0ffffh
                db      0, 0, 0, 93h, 0, 0
                times   16 db 0

        align   16
buffer:
