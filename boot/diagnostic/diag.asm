; The diagnostic floppy's boot program. The boot sector (BPB kept as mkfs.fat
; wrote it) loads the rest of the program from the FAT's reserved sectors and
; runs checks of the BIOS disk services for the drive it was started from.
; Every result goes to the screen and to COM1 as one line beginning "DIAG ".
;
; Lines, in this order:
;   DIAG drive=XX                        DL at boot
;   DIAG geometry AX=.. BX=.. CX=.. DX=.. ES:DI=....:.... CF=n   (INT 13h AH=08h)
;   DIAG floppy XX CF=n DL=XX label=...  for each other floppy number below
;                                        AH=08h's DL: its boot sector's volume label
;   DIAG basemem=N                       INT 12h, KB
;   DIAG private present|absent          INT 13h AH=D7h BX=5150h AL=01h
;   DIAG resident=TTTT int13=SSSS:OOOO signature OK|BAD
;                                        only when present: DRVRPQVF at TTTT:000A
;   DIAG xms ...                         only with the XMS stand-in (xms_standin.inc)
;   DIAG bounds OK|BAD n                 only when present: address checks
;   DIAG checksum k=N OK|BAD|ERROR ...   one per request size
;   DIAG checksum OK|FAILED
;   DIAG write OK|BAD step=n
;   DIAG done
; The request sizes are 1 and one track, and on the emulated drive also two
; tracks, 127 sectors and 160 sectors (more than one 64 KB move).

        cpu     386
        bits    16
        org     7c00h

%include "layout.inc"
%include "diag_start.inc"

RESERVED_SECTORS        equ     DIAG_RESERVED_SECTORS   ; given by the build
CRC_TABLE               equ     0600h                   ; 1 KB at 0000:0600
READ_SEGMENT            equ     1000h                   ; request buffer, up to 80 KB
SAVE_SEGMENT            equ     3000h                   ; write test: original sector
PATTERN_SEGMENT         equ     3020h                   ; write test: pattern
CHECK_SEGMENT           equ     3040h                   ; write test: read back
SCRUB_SEGMENT           equ     4000h                   ; 64 KB of junk for the XMS stand-in
BPB_SECTORS_PER_TRACK   equ     7c18h
BPB_HEADS               equ     7c1ah
BPB_TOTAL_SECTORS       equ     7c13h

boot:
        jmp     short start
        nop
        times   3eh - ($ - $$) db 0                     ; BPB, kept from mkfs.fat

start:
        diag_start boot_drive, RESERVED_SECTORS - 1, msg_load_failed

msg_load_failed: db     "DIAG cannot load its program", 13, 10, 0

        times   1e0h - ($ - $$) db 0
; Settings patched by the build, found by the marker: the XMS stand-in's
; settings, then the CRC-32 (as zlib computes it) of sectors 1 to the last.
diag_settings:
        db      "QVXDIAG1"
xms_standin_mode:       db      0       ; 0 none, 1 manager, 2 hook without manager
xms_block_address:      dd      0       ; linear address the stand-in hands out
expected_crc:           dd      0
        times   1feh - ($ - $$) db 0
        dw      0aa55h

; --------------------------------------------------------------------------
; Sectors 1 to RESERVED_SECTORS - 1, at 0000:7E00.
main:
        call    serial_init
        mov     si, msg_drive
        call    puts
        mov     al, [boot_drive]
        call    hex8
        call    newline

        call    report_geometry
        call    report_other_floppies
        call    report_base_memory
        call    report_private_call

        cmp     byte [xms_standin_mode], 0
        je      .no_xms
        call    xms_standin_run
.no_xms:
        cmp     byte [emulated], 0
        je      .checksums
        call    check_bounds
.checksums:
        call    crc_make_table
        call    run_checksums
        call    write_test
        call    xms_standin_report
        mov     si, msg_done
        call    puts
.halt:
        cli
        hlt
        jmp     .halt

; INT 13h AH=08h on the boot drive, every register of the answer.
report_geometry:
        mov     si, msg_geometry
        call    puts
        push    es
        xor     di, di
        mov     es, di
        mov     ah, 08h
        mov     dl, [boot_drive]
        int     13h
        pushf
        mov     [reg_es], es
        pop     word [reg_flags]
        pop     es
        mov     [floppy_drives], dl
        push    di
        push    dx
        push    cx
        push    bx
        push    ax
        mov     si, msg_ax
        call    puts
        pop     ax
        call    hex16
        mov     si, msg_bx
        call    puts
        pop     ax
        call    hex16
        mov     si, msg_cx
        call    puts
        pop     ax
        call    hex16
        mov     si, msg_dx
        call    puts
        pop     ax
        call    hex16
        mov     si, msg_esdi
        call    puts
        mov     ax, [reg_es]
        call    hex16
        mov     al, ':'
        call    putc
        pop     ax
        call    hex16
        mov     si, msg_cf
        call    puts
        mov     al, [reg_flags]
        and     al, 1
        add     al, '0'
        call    putc
        jmp     newline

; Every other floppy number that AH=08h counts: read its boot sector, tell
; the carry, the DL that came back and the volume label.
report_other_floppies:
        mov     byte [other_drive], 1
.drive:
        mov     al, [other_drive]
        cmp     al, [floppy_drives]
        jae     .done
        mov     si, msg_floppy
        call    puts
        call    hex8
        mov     bp, 3
.attempt:
        push    es
        push    word READ_SEGMENT
        pop     es
        mov     ax, 0201h
        xor     bx, bx
        mov     cx, 0001h
        mov     dh, 0
        mov     dl, [other_drive]
        int     13h
        pop     es
        jnc     .read
        push    dx
        xor     ax, ax
        mov     dl, [other_drive]
        int     13h
        pop     dx
        dec     bp
        jnz     .attempt
        stc
.read:
        pushf
        mov     si, msg_cf
        call    puts
        pop     ax
        and     al, 1
        push    ax
        add     al, '0'
        call    putc
        mov     si, msg_dl
        call    puts
        mov     al, dl
        call    hex8
        pop     ax
        test    al, al
        jnz     .next
        mov     si, msg_label
        call    puts
        push    ds
        push    word READ_SEGMENT
        pop     ds
        mov     si, 2bh                         ; volume label in the BPB
        mov     cx, 11
.label:
        lodsb
        call    putc
        loop    .label
        pop     ds
.next:
        call    newline
        inc     byte [other_drive]
        jmp     .drive
.done:
        ret

report_base_memory:
        mov     si, msg_basemem
        call    puts
        int     12h
        mov     [base_memory_kb], ax
        call    dec16
        jmp     newline

; The private driver call's presence check, and where the driver lives.
report_private_call:
        mov     si, msg_private
        call    puts
        mov     ax, 0d701h
        mov     bx, 5150h
        mov     dl, [boot_drive]
        int     13h
        mov     si, msg_absent
        cmp     ax, 5150h
        jne     .print
        mov     byte [emulated], 1
        mov     si, msg_present
.print:
        call    puts
        call    newline
        cmp     byte [emulated], 0
        je      .done
        mov     si, msg_resident
        call    puts
        mov     ax, [base_memory_kb]
        shl     ax, 6
        push    ds
        mov     ds, ax
        mov     si, 000ah
        mov     di, msg_signature
        mov     cx, 8
        repe    cmpsb                           ; DS:SI resident, ES:DI ours
        pop     ds
        pushf
        call    hex16
        mov     si, msg_int13
        call    puts
        mov     ax, [IVT_INT13 + 2]
        call    hex16
        mov     al, ':'
        call    putc
        mov     ax, [IVT_INT13]
        call    hex16
        mov     si, msg_signature_ok
        popf
        je      .signature
        mov     si, msg_signature_bad
.signature:
        call    puts
        call    newline
.done:
        ret

; --------------------------------------------------------------------------
; Geometry of the image, from the BPB.

; lba_to_chs: AX = LBA -> CX, DH as INT 13h AH=02h wants them. Keeps AX.
lba_to_chs:
        push    ax
        push    bx
        xor     dx, dx
        div     word [BPB_SECTORS_PER_TRACK]    ; AX = track, DX = sector index
        mov     cl, dl
        inc     cl
        xor     dx, dx
        div     word [BPB_HEADS]                ; AX = cylinder, DX = head
        mov     dh, dl
        mov     ch, al
        shl     ah, 6
        or      cl, ah
        pop     bx
        pop     ax
        ret

; disk_io: AH = function, AL = count, BX = LBA, ES:0 = buffer. Three attempts
; (a real drive may need its motor to spin up). Carry and AH as the last
; attempt returned.
disk_io:
        push    cx
        push    dx
        push    si
        push    bx
        mov     si, 3
.attempt:
        push    ax
        push    ax
        mov     ax, bx
        call    lba_to_chs
        pop     ax
        xor     bx, bx
        mov     dl, [boot_drive]
        int     13h
        mov     bx, sp
        mov     bx, [ss:bx + 2]                 ; the LBA again
        jnc     .done
        mov     [last_error], ah
        xor     ax, ax
        int     13h
        pop     ax
        dec     si
        jnz     .attempt
        mov     ah, [last_error]
        stc
        jmp     .out
.done:
        pop     ax
        clc
.out:
        pop     bx
        pop     si
        pop     dx
        pop     cx
        ret

; --------------------------------------------------------------------------
; Checksums: every sector of the image read in requests of each size.

ONE_TRACK               equ     0
TWO_TRACKS              equ     0fffeh
END_OF_SIZES            equ     0ffffh
request_sizes_real:     dw      1, ONE_TRACK, END_OF_SIZES
request_sizes_emulated: dw      1, ONE_TRACK, TWO_TRACKS, 127, 160, END_OF_SIZES

run_checksums:
        mov     byte [checksum_failed], 0
        mov     si, request_sizes_real
        cmp     byte [emulated], 0
        je      .next
        mov     si, request_sizes_emulated
.next:
        lodsw
        cmp     ax, END_OF_SIZES
        je      .summary
        cmp     ax, TWO_TRACKS
        jne     .one_track
        mov     ax, [BPB_SECTORS_PER_TRACK]
        shl     ax, 1
.one_track:
        test    ax, ax
        jnz     .size_set
        mov     ax, [BPB_SECTORS_PER_TRACK]
.size_set:
        push    si
        call    checksum_pass
        pop     si
        jmp     .next
.summary:
        mov     si, msg_checksum_ok
        cmp     byte [checksum_failed], 0
        je      .print
        mov     si, msg_checksum_failed
.print:
        call    puts
        jmp     newline

; checksum_pass: AX = request size. Reads sectors 0 to the last, compares
; sector 0 with the boot sector in memory and the CRC of the others with the
; one the build stored.
checksum_pass:
        mov     [request_size], ax
        mov     si, msg_checksum_k
        call    puts
        call    dec16
        mov     dword [crc], 0ffffffffh
        mov     word [next_lba], 0
.request:
        mov     bx, [next_lba]
        mov     ax, [BPB_TOTAL_SECTORS]
        sub     ax, bx
        jz      .finished
        cmp     ax, [request_size]
        jbe     .count
        mov     ax, [request_size]
.count:
        mov     [request_count], ax
        push    es
        push    word READ_SEGMENT
        pop     es
        mov     ah, 02h
        call    disk_io
        pop     es
        jc      .error
        ; the sectors of this request, one by one
        mov     cx, [request_count]
        mov     dx, READ_SEGMENT
.sector:
        push    cx
        push    ds
        mov     ds, dx
        xor     si, si
        cmp     word [cs:next_lba], 0
        jne     .crc_sector
        mov     di, 7c00h                       ; sector 0: the boot sector itself
        mov     cx, 512
        repe    cmpsb
        pop     ds
        jne     .sector0_bad
        jmp     .sector_done
.crc_sector:
        mov     cx, 512
        call    crc_update                      ; DS:SI, CX bytes
        pop     ds
.sector_done:
        inc     word [next_lba]
        add     dx, 20h
        pop     cx
        loop    .sector
        jmp     .request
.finished:
        mov     eax, [crc]
        not     eax
        cmp     eax, [expected_crc]
        jne     .bad
        mov     si, msg_ok
        call    puts
        jmp     newline
.bad:
        push    eax
        mov     byte [checksum_failed], 1
        mov     si, msg_bad_crc
        call    puts
        pop     eax
        call    hex32
        mov     si, msg_want
        call    puts
        mov     eax, [expected_crc]
        call    hex32
        jmp     newline
.sector0_bad:
        pop     cx
        mov     byte [checksum_failed], 1
        mov     si, msg_bad_sector0
        call    puts
        jmp     newline
.error:
        mov     byte [checksum_failed], 1
        push    ax
        mov     si, msg_error_lba
        call    puts
        mov     ax, [next_lba]
        call    dec16
        mov     si, msg_error_ah
        call    puts
        pop     ax
        mov     al, ah
        call    hex8
        jmp     newline

; --------------------------------------------------------------------------
; Write test on the image's last sector: write a pattern, read it back, put
; the original back and read that back too, so that the image stays as built.
write_test:
        mov     si, msg_write
        call    puts
        mov     bx, [BPB_TOTAL_SECTORS]
        dec     bx
        mov     byte [write_step], 1
        push    word SAVE_SEGMENT
        pop     es
        mov     ax, 0201h
        call    disk_io
        jc      .bad
        ; pattern: every byte its offset xor A5h, the first word the LBA
        push    word PATTERN_SEGMENT
        pop     es
        xor     di, di
.fill:
        mov     ax, di
        xor     al, 0a5h
        stosb
        cmp     di, 512
        jb      .fill
        mov     [es:0], bx
        inc     byte [write_step]
        mov     ax, 0301h
        call    disk_io
        jc      .bad
        inc     byte [write_step]
        push    word CHECK_SEGMENT
        pop     es
        mov     ax, 0201h
        call    disk_io
        jc      .bad
        mov     ax, PATTERN_SEGMENT
        call    .compare
        jne     .bad
        inc     byte [write_step]
        push    word SAVE_SEGMENT
        pop     es
        mov     ax, 0301h
        call    disk_io
        jc      .bad
        inc     byte [write_step]
        push    word CHECK_SEGMENT
        pop     es
        mov     ax, 0201h
        call    disk_io
        jc      .bad
        mov     ax, SAVE_SEGMENT
        call    .compare
        jne     .bad
        mov     si, msg_ok
        call    puts
        jmp     .out
.bad:
        mov     si, msg_bad_step
        call    puts
        mov     al, [write_step]
        add     al, '0'
        call    putc
.out:
        xor     ax, ax
        mov     es, ax
        jmp     newline
; compare 512 bytes at CHECK_SEGMENT:0 with AX:0; ZF set when equal
.compare:
        push    ds
        push    es
        mov     ds, ax
        push    word CHECK_SEGMENT
        pop     es
        xor     si, si
        xor     di, di
        mov     cx, 512
        repe    cmpsb
        pop     es
        pop     ds
        ret

; --------------------------------------------------------------------------
; Address checks of the emulated drive: bad addresses fail with status 04h,
; which AH=01h reports once; the last sector reads and two from there fail.
check_bounds:
        mov     si, bounds_cases
        mov     byte [bounds_case], 0
.case:
        inc     byte [bounds_case]
        lodsw                                   ; AX
        cmp     ax, 0ffffh
        je      .passed
        mov     cx, [si]
        mov     dx, [si + 2]
        mov     bl, [si + 4]                    ; expected carry
        add     si, 5
        cmp     word [BPB_TOTAL_SECTORS], 2880
        je      .run
        cmp     cl, 12h                         ; 2.88 MB: the last sector is 36
        jne     .run
        mov     cl, 24h
.run:
        push    si
        push    bx
        push    es
        push    word READ_SEGMENT
        pop     es
        xor     bx, bx
        mov     dl, [boot_drive]
        int     13h
        pop     es
        pop     bx
        pop     si
        setc    al
        cmp     al, bl
        jne     .failed
        test    bl, bl
        jz      .case
        mov     ah, 01h                         ; status of the failure, then cleared
        mov     dl, [boot_drive]
        int     13h
        cmp     ax, 0004h
        jne     .failed
        mov     ah, 01h
        int     13h
        test    ax, ax
        jnz     .failed
        jmp     .case
.passed:
        mov     si, msg_bounds_ok
        call    puts
        jmp     newline
.failed:
        mov     si, msg_bounds_bad
        call    puts
        mov     al, [bounds_case]
        call    dec8
        jmp     newline

bounds_cases:                                   ; AX, CX, DH:DL, carry expected
        dw      0201h, 5001h, 0000h
        db      1                               ; cylinder 80
        dw      0201h, 0000h, 0000h
        db      1                               ; sector 0
        dw      0201h, 0001h, 0200h
        db      1                               ; head 2
        dw      0201h, 4f12h, 0100h
        db      0                               ; last sector, one
        dw      0202h, 4f12h, 0100h
        db      1                               ; last sector, two
        dw      0401h, 5001h, 0000h
        db      1                               ; verify of cylinder 80
        dw      0ffffh

%include "diag_output.inc"
%include "crc32.inc"
%include "xms_standin.inc"

; --------------------------------------------------------------------------
msg_drive:      db      "DIAG drive=", 0
msg_geometry:   db      "DIAG geometry", 0
msg_ax:         db      " AX=", 0
msg_bx:         db      " BX=", 0
msg_cx:         db      " CX=", 0
msg_dx:         db      " DX=", 0
msg_esdi:       db      " ES:DI=", 0
msg_cf:         db      " CF=", 0
msg_floppy:     db      "DIAG floppy ", 0
msg_dl:         db      " DL=", 0
msg_label:      db      " label=", 0
msg_basemem:    db      "DIAG basemem=", 0
msg_private:    db      "DIAG private ", 0
msg_present:    db      "present", 0
msg_absent:     db      "absent", 0
msg_resident:   db      "DIAG resident=", 0
msg_int13:      db      " int13=", 0
msg_signature:  db      RESIDENT_SIGNATURE
msg_signature_ok: db    " signature OK", 0
msg_signature_bad: db   " signature BAD", 0
msg_bounds_ok:  db      "DIAG bounds OK", 0
msg_bounds_bad: db      "DIAG bounds BAD case ", 0
msg_checksum_k: db      "DIAG checksum k=", 0
msg_ok:         db      " OK", 0
msg_bad_crc:    db      " BAD crc=", 0
msg_want:       db      " want=", 0
msg_bad_sector0: db     " BAD sector0", 0
msg_error_lba:  db      " ERROR lba=", 0
msg_error_ah:   db      " ah=", 0
msg_checksum_ok: db     "DIAG checksum OK", 0
msg_checksum_failed: db "DIAG checksum FAILED", 0
msg_write:      db      "DIAG write", 0
msg_bad_step:   db      " BAD step=", 0
msg_done:       db      "DIAG done", 13, 10, 0

boot_drive:     db      0
emulated:       db      0
floppy_drives:  db      0
other_drive:    db      0
checksum_failed: db     0
write_step:     db      0
bounds_case:    db      0
last_error:     db      0
base_memory_kb: dw      0
reg_es:         dw      0
reg_flags:      dw      0
request_size:   dw      0
request_count:  dw      0
next_lba:       dw      0
crc:            dd      0

%if ($ - $$) > RESERVED_SECTORS * 512
%error "the diagnostic program outgrows its reserved sectors"
%endif
        times   RESERVED_SECTORS * 512 - ($ - $$) db 0
