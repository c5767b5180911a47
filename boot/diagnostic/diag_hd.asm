; The diagnostic hard disk's program: its master boot record (sector 0) loads
; the rest of the program from the sectors after it (the gap before the
; partition) and checks the BIOS disk services of drive 80h, and of 81h, the
; disk after it. Every result goes to the screen and to COM1 as one line
; beginning "HDDIAG ". The disk is DISK_CYLINDERS x 16 heads x 63 sectors,
; its one partition (type DAh, no file system) from sector 63 to the end, with
; end CHS values that give that geometry; the builder of the image fills the
; sectors after the program.
;
; Lines, in this order:
;   HDDIAG drive=XX                                     DL at start
;   HDDIAG 08 CF=n AX=.... CX=.... DX=....              INT 13h AH=08h, 80h
;   HDDIAG 15 CF=n AX=.... CX=.... DX=....              AH=15h: type, sectors
;   HDDIAG 41 CF=n AX=.... BX=.... CX=....              AH=41h BX=55AAh
;   HDDIAG 48 CF=n AX=.... size=.... flags=.... cyl=........ heads=........
;             spt=........ sectors=................ bps=....   AH=48h (one line)
;   HDDIAG chs CF=n sectors=N crc=XXXXXXXX              every sector by AH=02h,
;                                                       track by track, in LBA order
;   HDDIAG lba CF=n sectors=N crc=XXXXXXXX              every sector by AH=42h,
;                                                       127 a packet
;   HDDIAG write OK|BAD step=n                          the geometry's last sector:
;                                                       AH=43h, back by AH=02h, put
;                                                       back by AH=43h
;   HDDIAG 81 CF=n AX=.... crc=XXXXXXXX                 81h's sector 0 by AH=02h
;   HDDIAG done
; CRCs are CRC-32 as zlib computes it.

        cpu     386
        bits    16
        org     7c00h

%include "layout.inc"
%include "diag_start.inc"

PROGRAM_SECTORS         equ     8                       ; this file, MBR included
CRC_TABLE               equ     0600h                   ; 1 KB at 0000:0600
READ_SEGMENT            equ     1000h                   ; up to 127 sectors
SAVE_SEGMENT            equ     3000h                   ; write test: the sector as it was
PATTERN_SEGMENT         equ     3020h                   ; write test: what is written
CHECK_SEGMENT           equ     3040h                   ; write test: read back
PACKET_SECTORS          equ     127
%ifndef DISK_CYLINDERS
DISK_CYLINDERS          equ     32
%endif
DISK_HEADS              equ     16
DISK_SPT                equ     63
DISK_SECTORS            equ     DISK_CYLINDERS * DISK_HEADS * DISK_SPT
PARTITION_START         equ     DISK_SPT

mbr:
        diag_start start_drive, PROGRAM_SECTORS - 1, msg_load_failed

msg_load_failed: db     "HDDIAG cannot load its program", 13, 10, 0
start_drive:    db      0                       ; in this sector: the load covers the rest

        times   1beh - ($ - $$) db 0
; The one partition: CHS 0/1/1 to the last cylinder, head 15, sector 63.
        db      0, 1, 1, 0, 0dah
        db      DISK_HEADS - 1
        db      DISK_SPT | (((DISK_CYLINDERS - 1) >> 8) << 6)
        db      (DISK_CYLINDERS - 1) & 0ffh
        dd      PARTITION_START, DISK_SECTORS - PARTITION_START
        times   1feh - ($ - $$) db 0
        dw      0aa55h

; --------------------------------------------------------------------------
; Sectors 1 to PROGRAM_SECTORS - 1, at 0000:7E00.
main:
        call    serial_init
        call    crc_make_table
        mov     si, msg_drive
        call    puts
        mov     al, [start_drive]
        call    hex8
        call    newline
        call    report_08
        call    report_15
        call    report_41
        call    report_48
        call    checksum_chs
        call    checksum_lba
        call    write_test
        call    report_81
        mov     si, msg_done
        call    puts
        call    newline
.halt:
        cli
        hlt
        jmp     .halt

; print_cf_ax: " CF=n AX=...." from [answer_flags] and [answer_ax].
print_cf_ax:
        push    si
        mov     si, msg_cf
        call    puts
        mov     al, [answer_flags]
        and     al, 1
        add     al, '0'
        call    putc
        mov     si, msg_ax
        call    puts
        mov     ax, [answer_ax]
        call    hex16
        pop     si
        ret

; answer_of_13: INT 13h with the registers set, AX and the flags kept in
; [answer_ax] and [answer_flags]. Other registers as INT 13h leaves them.
answer_of_13:
        int     13h
        pushf
        mov     [cs:answer_ax], ax
        pop     word [cs:answer_flags]
        ret

; " NAME=" and AX in hex; In: SI the name.
named_hex16:
        call    puts
        jmp     hex16

; INT 13h AH=08h for 80h: the geometry kept for the CHS checksum.
report_08:
        mov     si, msg_08
        call    puts
        push    es
        xor     di, di
        mov     es, di
        mov     ah, 08h
        mov     dl, 80h
        call    answer_of_13
        pop     es
        mov     [geometry_cx], cx
        mov     [geometry_dx], dx
        call    print_cf_ax
        mov     si, msg_cx
        mov     ax, [geometry_cx]
        call    named_hex16
        mov     si, msg_dx
        mov     ax, [geometry_dx]
        call    named_hex16
        jmp     newline

; INT 13h AH=15h for 80h: the type in AH, the sectors in CX:DX.
report_15:
        mov     si, msg_15
        call    puts
        mov     ax, 1500h
        mov     dl, 80h
        call    answer_of_13
        push    dx
        push    cx
        call    print_cf_ax
        mov     si, msg_cx
        pop     ax
        call    named_hex16
        mov     si, msg_dx
        pop     ax
        call    named_hex16
        jmp     newline

; INT 13h AH=41h BX=55AAh for 80h: the version in AH, the bits in CX.
report_41:
        mov     si, msg_41
        call    puts
        mov     ah, 41h
        mov     bx, 55aah
        mov     dl, 80h
        call    answer_of_13
        push    cx
        push    bx
        call    print_cf_ax
        mov     si, msg_bx
        pop     ax
        call    named_hex16
        mov     si, msg_cx
        pop     ax
        call    named_hex16
        jmp     newline

; INT 13h AH=48h for 80h into a 1Ah-byte buffer; total sectors kept for
; the packet checksum.
report_48:
        mov     si, msg_48
        call    puts
        mov     word [params], 1ah
        mov     si, params
        mov     ah, 48h
        mov     dl, 80h
        call    answer_of_13
        call    print_cf_ax
        mov     si, msg_size
        mov     ax, [params]
        call    named_hex16
        mov     si, msg_flags
        mov     ax, [params + 2]
        call    named_hex16
        mov     si, msg_cyl
        call    puts
        mov     eax, [params + 4]
        call    hex32
        mov     si, msg_heads
        call    puts
        mov     eax, [params + 8]
        call    hex32
        mov     si, msg_spt
        call    puts
        mov     eax, [params + 12]
        call    hex32
        mov     si, msg_sectors
        call    puts
        mov     eax, [params + 20]
        call    hex32
        mov     eax, [params + 16]
        call    hex32
        mov     si, msg_bps
        mov     ax, [params + 24]
        call    named_hex16
        jmp     newline

; " CF=n sectors=N crc=X" and the line's end; In: [answer_flags], EBX the
; sectors read, [crc] running.
report_checksum:
        mov     si, msg_cf
        call    puts
        mov     al, [answer_flags]
        and     al, 1
        add     al, '0'
        call    putc
        mov     si, msg_sectors
        call    puts
        mov     eax, ebx
        call    dec32
        mov     si, msg_crc
        call    puts
        mov     eax, [crc]
        not     eax
        call    hex32
        jmp     newline

; crc_of_read: [crc] over CX sectors at READ_SEGMENT:0.
crc_of_read:
        push    ds
        push    cx
        shl     cx, 9
        push    word READ_SEGMENT
        pop     ds
        xor     si, si
        call    crc_update
        pop     cx
        pop     ds
        ret

; Every sector by AH=02h, a track a read, cylinder by cylinder, head by
; head, with the geometry AH=08h gave; stops at the first error.
checksum_chs:
        mov     si, msg_chs
        call    puts
        mov     dword [crc], 0ffffffffh
        mov     word [answer_flags], 0
        xor     ebx, ebx                        ; sectors read
        xor     di, di                          ; cylinder
.cylinder:
        xor     bp, bp                          ; head
.head:
        mov     ax, [geometry_cx]
        and     ax, 3fh
        mov     ah, 02h                         ; AL: a track
        mov     cx, di
        xchg    cl, ch
        shl     cl, 6
        or      cl, 1                           ; sector 1, cylinder bits 8-9
        mov     dx, bp
        mov     dh, dl
        mov     dl, 80h
        push    es
        push    word READ_SEGMENT
        pop     es
        push    bx
        xor     bx, bx
        call    answer_of_13
        pop     bx
        pop     es
        jc      .done
        movzx   ecx, byte [geometry_cx]
        and     cx, 3fh
        add     ebx, ecx
        call    crc_of_read
        inc     bp
        movzx   ax, byte [geometry_dx + 1]
        cmp     bp, ax
        jbe     .head
        inc     di
        mov     ax, [geometry_cx]
        xchg    al, ah
        shr     ah, 6
        cmp     di, ax
        jbe     .cylinder
.done:
        jmp     report_checksum

; Every sector by AH=42h, PACKET_SECTORS a packet, up to the sectors AH=48h
; gave; stops at the first error.
checksum_lba:
        mov     si, msg_lba
        call    puts
        mov     dword [crc], 0ffffffffh
        mov     word [answer_flags], 0
        xor     ebx, ebx
.packet:
        mov     ecx, [params + 16]
        sub     ecx, ebx
        jbe     .done
        cmp     ecx, PACKET_SECTORS
        jbe     .count
        mov     ecx, PACKET_SECTORS
.count:
        mov     [packet_count], cx
        mov     word [packet_buffer], 0
        mov     word [packet_buffer + 2], READ_SEGMENT
        mov     [packet_lba], ebx
        mov     ah, 42h
        call    packet_call
        jc      .done
        movzx   ecx, word [packet_count]
        add     ebx, ecx
        call    crc_of_read
        jmp     .packet
.done:
        jmp     report_checksum

; packet_call: INT 13h function AH for 80h with the packet `packet` (its
; count, buffer and LBA low dword set; size and LBA high dword set here);
; the answer as answer_of_13 keeps it, CF on failure.
packet_call:
        mov     byte [packet], 10h
        mov     byte [packet + 1], 0
        mov     dword [packet_lba + 4], 0
        mov     si, packet
        mov     dl, 80h
        mov     al, 0                           ; AH=43h: write without verify
        jmp     answer_of_13

; one_sector_packet: the packet for the last sector of AH=08h's geometry
; (cylinders x heads x sectors - 1) at AX:0.
one_sector_packet:
        mov     word [packet_count], 1
        mov     word [packet_buffer], 0
        mov     [packet_buffer + 2], ax
        push    edx
        mov     ax, [geometry_cx]
        xchg    al, ah
        shr     ah, 6
        movzx   eax, ax
        inc     eax                             ; cylinders
        movzx   edx, byte [geometry_dx + 1]
        inc     edx                             ; heads
        imul    eax, edx
        movzx   edx, byte [geometry_cx]
        and     dl, 3fh
        imul    eax, edx
        dec     eax
        pop     edx
        mov     [packet_lba], eax
        ret

; The last sector of the CHS geometry: kept (42h), a pattern written (43h),
; read back by CHS (02h) and compared, then put back (43h) and read again
; (42h) and compared. The line names the first step that failed.
write_test:
        mov     si, msg_write
        call    puts
        push    es
        mov     byte [write_step], 1
        mov     ax, SAVE_SEGMENT
        call    one_sector_packet
        mov     ah, 42h
        call    packet_call
        jc      .bad
        mov     ax, PATTERN_SEGMENT
        mov     es, ax
        xor     di, di
        mov     cx, 512
.fill:
        mov     al, cl
        xor     al, 5ah
        stosb
        loop    .fill
        inc     byte [write_step]
        mov     ax, PATTERN_SEGMENT
        call    one_sector_packet
        mov     ah, 43h
        call    packet_call
        jc      .bad
        inc     byte [write_step]
        call    read_last_by_chs
        jc      .bad
        inc     byte [write_step]
        mov     ax, PATTERN_SEGMENT
        call    same_as_check
        jne     .bad
        inc     byte [write_step]
        mov     ax, SAVE_SEGMENT
        call    one_sector_packet
        mov     ah, 43h
        call    packet_call
        jc      .bad
        inc     byte [write_step]
        mov     ax, CHECK_SEGMENT
        call    one_sector_packet
        mov     ah, 42h
        call    packet_call
        jc      .bad
        inc     byte [write_step]
        mov     ax, SAVE_SEGMENT
        call    same_as_check
        jne     .bad
        pop     es
        mov     si, msg_ok
        call    puts
        jmp     newline
.bad:
        pop     es
        mov     si, msg_bad_step
        call    puts
        mov     al, [write_step]
        call    dec8
        jmp     newline

; read_last_by_chs: the last sector of AH=08h's geometry by AH=02h into
; CHECK_SEGMENT:0; CF on failure.
read_last_by_chs:
        push    es
        mov     ax, CHECK_SEGMENT
        mov     es, ax
        xor     bx, bx
        mov     cx, [geometry_cx]               ; last cylinder and last sector
        mov     dh, [geometry_dx + 1]           ; last head
        mov     dl, 80h
        mov     ax, 0201h
        call    answer_of_13
        pop     es
        ret

; same_as_check: ZF when the 512 bytes at AX:0 equal CHECK_SEGMENT:0.
same_as_check:
        push    ds
        push    es
        mov     ds, ax
        mov     ax, CHECK_SEGMENT
        mov     es, ax
        xor     si, si
        xor     di, di
        mov     cx, 256
        repe    cmpsw
        pop     es
        pop     ds
        ret

; Sector 0 of 81h (the machine's first disk when 80h is an image) by
; AH=02h, its CRC.
report_81:
        mov     si, msg_81
        call    puts
        push    es
        mov     ax, READ_SEGMENT
        mov     es, ax
        xor     bx, bx
        mov     ax, 0201h
        mov     cx, 0001h
        mov     dx, 0081h
        call    answer_of_13
        pop     es
        call    print_cf_ax
        mov     dword [crc], 0ffffffffh
        mov     cx, 1
        call    crc_of_read
        mov     si, msg_crc
        call    puts
        mov     eax, [crc]
        not     eax
        call    hex32
        jmp     newline

%include "diag_output.inc"
%include "crc32.inc"

msg_drive:      db      "HDDIAG drive=", 0
msg_08:         db      "HDDIAG 08", 0
msg_15:         db      "HDDIAG 15", 0
msg_41:         db      "HDDIAG 41", 0
msg_48:         db      "HDDIAG 48", 0
msg_chs:        db      "HDDIAG chs", 0
msg_lba:        db      "HDDIAG lba", 0
msg_write:      db      "HDDIAG write", 0
msg_81:         db      "HDDIAG 81", 0
msg_done:       db      "HDDIAG done", 0
msg_cf:         db      " CF=", 0
msg_ax:         db      " AX=", 0
msg_bx:         db      " BX=", 0
msg_cx:         db      " CX=", 0
msg_dx:         db      " DX=", 0
msg_size:       db      " size=", 0
msg_flags:      db      " flags=", 0
msg_cyl:        db      " cyl=", 0
msg_heads:      db      " heads=", 0
msg_spt:        db      " spt=", 0
msg_sectors:    db      " sectors=", 0
msg_bps:        db      " bps=", 0
msg_crc:        db      " crc=", 0
msg_ok:         db      " OK", 0
msg_bad_step:   db      " BAD step=", 0

write_step:     db      0
answer_ax:      dw      0
answer_flags:   dw      0
geometry_cx:    dw      0
geometry_dx:    dw      0
crc:            dd      0
params:         times   1ah db 0
packet:         db      10h, 0
packet_count:   dw      0
packet_buffer:  dw      0, 0
packet_lba:     dd      0, 0

%if ($ - $$) > PROGRAM_SECTORS * 512
%error "the program is larger than its sectors"
%endif
        times   PROGRAM_SECTORS * 512 - ($ - $$) db 0
