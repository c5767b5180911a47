; A floppy boot sector that tells, on COM1, what a read of drive A: does to
; the A20 gate. For each way of setting the gate (the keyboard controller,
; port 92h, INT 15h AX=2401h, and closed) it first closes the gate every
; way, sets it the one way, reads sector 2 of A: with INT 13h and writes
;   A20 <way> before=<0|1> after=<0|1> read=<0|1> sum=<hex>
; (the gate by the wrap test before and after the read, the read's carry, the
; 16-bit sum of the sector's words), then "A20 PROBE END". A real floppy
; drive leaves the gate alone, so every line is the same there and on an
; emulated drive that behaves as one.

        cpu     386
        bits    16
        org     7c00h

BUFFER          equ     0600h                   ; sector 2 lands at 0000:0600

        jmp     short start
        nop
        ; a 1.44 MB diskette's parameter block, for the tools that read it
        db      "A20PROBE"
        dw      512                             ; bytes per sector
        db      1                               ; sectors per cluster
        dw      1                               ; reserved sectors
        db      2                               ; FATs
        dw      224                             ; root entries
        dw      2880                            ; sectors
        db      0f0h                            ; media
        dw      9                               ; sectors per FAT
        dw      18                              ; sectors per track
        dw      2                               ; heads
        dd      0                               ; hidden sectors
        dd      0                               ; sectors (32-bit)
        db      0, 0, 29h
        dd      12345678h
        db      "A20PROBE   ", "FAT12   "

start:
        cli
        xor     ax, ax
        mov     ds, ax
        mov     es, ax
        mov     ss, ax
        mov     sp, 7c00h
        sti
        cld
        mov     [drive], dl
        mov     ax, 00e3h                       ; COM1 at 9600 baud, 8 bits, no parity
        xor     dx, dx
        int     14h
        mov     si, ways
.next_way:
        lodsw                                   ; name
        test    ax, ax
        jz      .end
        mov     di, ax
        lodsw                                   ; how the gate is set
        push    si
        push    ax
        call    close_every_way
        pop     ax
        call    ax
        push    di
        mov     si, msg_a20
        call    put_text
        pop     si
        call    put_text
        mov     si, msg_before
        call    put_text
        call    put_gate
        call    read_sector_2
        mov     si, msg_after
        call    put_text
        call    put_gate
        mov     si, msg_read
        call    put_text
        mov     al, [read_status]
        call    put_digit
        mov     si, msg_sum
        call    put_text
        call    sector_sum
        call    put_hex_word
        mov     si, msg_line_end
        call    put_text
        pop     si
        jmp     .next_way
.end:
        mov     si, msg_end
        call    put_text
.halt:
        hlt
        jmp     short .halt

ways:
        dw      name_kbc, open_by_kbc
        dw      name_port92, open_by_port92
        dw      name_bios, open_by_bios
        dw      name_closed, leave_closed
        dw      0

; read_sector_2: cylinder 0, head 0, sector 2 of A: to 0000:BUFFER; its
; carry in read_status.
read_sector_2:
        mov     ax, 0201h
        mov     cx, 0002h
        mov     dh, 0
        mov     dl, [drive]
        mov     bx, BUFFER
        int     13h
        setc    [read_status]
        ret

; sector_sum: AX = the 16-bit sum of the buffer's 256 words.
sector_sum:
        push    si
        push    cx
        push    dx
        mov     si, BUFFER
        mov     cx, 256
        xor     dx, dx
.add:
        lodsw
        add     dx, ax
        loop    .add
        mov     ax, dx
        pop     dx
        pop     cx
        pop     si
        ret

close_every_way:
        mov     ax, 2400h
        int     15h
        mov     dl, 0
        call    port92_set
        mov     al, 0ddh
        call    kbc_output
leave_closed:
        ret

open_by_kbc:
        mov     al, 0dfh
        jmp     kbc_output

open_by_port92:
        mov     dl, 2
        jmp     port92_set

open_by_bios:
        mov     ax, 2401h
        int     15h
        ret

; port92_set: the A20 bit of port 92h = DL (0 or 2), never the reset bit.
port92_set:
        in      al, 92h
        and     al, 0fch
        or      al, dl
        out     92h, al
        ret

; kbc_output: AL to the keyboard controller's output port.
kbc_output:
        push    ax
        call    kbc_wait
        mov     al, 0d1h
        out     64h, al
        call    kbc_wait
        pop     ax
        out     60h, al
kbc_wait:
        push    cx
        xor     cx, cx
.wait:
        in      al, 64h
        test    al, 2
        loopnz  .wait
        pop     cx
        ret

; put_gate: "1" when the gate is open (0000:0000 and FFFF:0010 are two
; places), else "0".
put_gate:
        push    es
        push    ax
        mov     ax, 0ffffh
        mov     es, ax
        mov     al, '1'
        mov     bx, [0]
        cmp     bx, [es:10h]
        jne     .put
        not     word [0]
        mov     bx, [0]
        cmp     bx, [es:10h]
        not     word [0]
        jne     .put
        mov     al, '0'
.put:
        call    put_char
        pop     ax
        pop     es
        ret

put_hex_word:
        mov     cx, 4
.digit:
        rol     ax, 4
        push    ax
        and     al, 0fh
        call    put_digit
        pop     ax
        loop    .digit
        ret
put_digit:
        add     al, '0'
        cmp     al, '9'
        jbe     put_char
        add     al, 'A' - '9' - 1
        jmp     short put_char

%include "com1_output.inc"

msg_a20:        db      "A20 ", 0
name_kbc:       db      "kbc", 0
name_port92:    db      "port92", 0
name_bios:      db      "int15", 0
name_closed:    db      "closed", 0
msg_before:     db      " before=", 0
msg_after:      db      " after=", 0
msg_read:       db      " read=", 0
msg_sum:        db      " sum=", 0
msg_line_end:   db      13, 10, 0
msg_end:        db      "A20 PROBE END", 13, 10, 0
drive:          db      0
read_status:    db      0

        times   510 - ($ - $$) db 0
        dw      0aa55h
