; The master boot record program that the loader carries as its saved MBR
; (only its first 440 bytes are ever written to a disk, by the removal).
; Started by the BIOS at 0000:7C00 with DL = the disk, it moves itself to
; 0000:0600, finds the one active partition, reads that partition's first
; sector to 0000:7C00 and starts it with DS:SI at the partition entry and
; DL = the disk, as every MBR program does.

        cpu     386
        bits    16
        org     0600h

%include "messages.inc"

BOOT_ADDRESS            equ     7c00h
PARTITION_TABLE         equ     0600h + 1beh
ENTRY_SIZE              equ     16
ATTEMPTS                equ     5

start:
        cli
        xor     ax, ax
        mov     ss, ax
        mov     sp, BOOT_ADDRESS
        mov     ds, ax
        mov     es, ax
        sti
        cld
        mov     si, BOOT_ADDRESS
        mov     di, 0600h
        mov     cx, 256
        rep     movsw
        jmp     0:moved

moved:
        mov     [disk], dl
        ; exactly one entry marked 80h, every other one 00h
        mov     si, PARTITION_TABLE
        xor     bp, bp
        mov     cx, 4
.entry:
        mov     al, [si]
        test    al, al
        jz      .next
        cmp     al, 80h
        jne     invalid_table
        test    bp, bp
        jnz     invalid_table
        mov     bp, si
.next:
        add     si, ENTRY_SIZE
        loop    .entry
        test    bp, bp
        jnz     load
        int     18h                             ; nothing to start: the BIOS's own fallback
        jmp     $

load:
        mov     di, ATTEMPTS
.attempt:
        ; extended read when the BIOS offers it
        mov     ah, 41h
        mov     bx, 55aah
        mov     dl, [disk]
        int     13h
        jc      .chs
        cmp     bx, 0aa55h
        jne     .chs
        test    cl, 1
        jz      .chs
        mov     eax, [bp + 8]
        mov     [packet_lba], eax
        mov     si, packet
        mov     ah, 42h
        mov     dl, [disk]
        int     13h
        jnc     .loaded
        jmp     .failed
.chs:
        mov     ax, 0201h
        mov     bx, BOOT_ADDRESS
        mov     dh, [bp + 1]
        mov     cx, [bp + 2]
        mov     dl, [disk]
        int     13h
        jnc     .loaded
.failed:
        xor     ax, ax
        mov     dl, [disk]
        int     13h
        dec     di
        jnz     .attempt
        mov     si, msg_load_error
        jmp     stop
.loaded:
        cmp     word [BOOT_ADDRESS + 510], 0aa55h
        mov     si, msg_missing
        jne     stop
        mov     si, bp
        mov     dl, [disk]
        jmp     0:BOOT_ADDRESS

invalid_table:
        mov     si, msg_invalid
stop:
        lodsb
        test    al, al
        jz      .halt
        mov     ah, 0eh
        mov     bx, 0007h
        int     10h
        jmp     stop
.halt:
        hlt
        jmp     .halt

packet:
        db      10h, 0
        dw      1
        dw      BOOT_ADDRESS, 0
packet_lba:
        dd      0, 0
disk:   db      80h

        message msg_invalid
        message msg_load_error
        message msg_missing

%if ($ - $$) > 440
%error "the MBR program passes its 440 bytes"
%endif
        times   510 - ($ - $$) db 0
        dw      0aa55h
