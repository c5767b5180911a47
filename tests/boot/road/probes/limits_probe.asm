; A floppy that writes on COM1 the segment limits its boot sector was
; started with, and those the loader's image check routines leave: a read
; 64 KB into the segment through DS, ES, FS and GS each (a 32-bit offset),
; where a real-mode limit of 64 KB raises a general protection fault
; (vector 0Dh) and a larger one lets the read through.
;   LIMITS entry DS=64K ES=64K FS=64K GS=64K    as the boot sector found them
;   LIMITS image check DS=64K ...               after crc_prepare and
;                                               crc_update (boot/loader/image_check.inc,
;                                               in sectors 2-3, run at 0810:0100
;                                               as the loader runs them)
;   LIMITS big DS=4G ES=4G FS=4G GS=4G          after its own trip through
;                                               protected mode to 4 GB limits,
;                                               which shows that the reads
;                                               tell the two apart
;   LIMITS PROBE END
; The first reads come before any BIOS call.

        cpu     386
        bits    16
%include "layout.inc"
%include "messages.inc"

ROUTINE_SECTORS equ     2

        section boot    start=0 vstart=7c00h

GP_VECTOR       equ     0dh * 4

start:
        cli                                     ; while vector 0Dh is the probe's (IRQ 5's too)
        xor     ax, ax
        mov     ss, ax
        mov     sp, 7c00h
        cld
        ; the segments keep their limits when real mode loads them: DS, ES,
        ; FS and GS = 0 reach linear 10000h at offset 10000h
        mov     ds, ax
        mov     es, ax
        mov     fs, ax
        mov     gs, ax
        call    catch_faults
        mov     di, limits_entry
        call    read_past_64k
        pop     dword [GP_VECTOR]

        ; the image check's routines to 0810:0100, from sector 2 of the drive
        ; booted from, and run on 3 sectors of whatever lies at 7000:0000
        sti
        mov     ax, 0200h + ROUTINE_SECTORS
        mov     bx, LOADER_RUN_SEGMENT * 16 + 100h
        mov     cx, 0002h
        mov     dh, 0
        int     13h
        cli
        jc      .halt
        push    cs
        push    word .checked
        push    word LOADER_RUN_SEGMENT
        push    word run_image_check
        retf
.checked:
        call    zero_segments
        call    catch_faults
        mov     di, limits_check
        call    read_past_64k

        lgdt    [probe_gdt_pointer]
        mov     eax, cr0
        or      al, 1
        mov     cr0, eax
        jmp     short .protected
.protected:
        mov     bx, probe_big_data - probe_gdt
        mov     ds, bx
        mov     es, bx
        mov     fs, bx
        mov     gs, bx
        and     al, 0feh
        mov     cr0, eax
        call    zero_segments
        mov     di, limits_big
        call    read_past_64k
        pop     dword [GP_VECTOR]

        mov     ax, 00e3h                       ; COM1 at 9600 baud, 8 bits, no parity
        xor     dx, dx
        int     14h
        mov     si, msg_entry
        mov     bx, limits_entry
        call    put_limits
        mov     si, msg_check
        mov     bx, limits_check
        call    put_limits
        mov     si, msg_big
        mov     bx, limits_big
        call    put_limits
        mov     si, msg_end
        call    put_text
.halt:
        hlt
        jmp     short .halt

; zero_segments: DS, ES, FS, GS = 0, each with the limit it has. Changes AX.
zero_segments:
        xor     ax, ax
        mov     ds, ax
        mov     es, ax
        mov     fs, ax
        mov     gs, ax
        ret

; catch_faults: vector 0Dh to gp_fault, its old value pushed below the
; return address for the caller to pop back. Changes EAX.
catch_faults:
        pop     ax
        push    dword [GP_VECTOR]
        push    ax
        mov     word [GP_VECTOR], gp_fault
        mov     [GP_VECTOR + 2], cs
        ret

; read_past_64k: DI = 4 bytes, one for DS, ES, FS, GS: 1 when a read at
; offset 10000h faulted, 0 when it went through.
read_past_64k:
        mov     esi, 10000h
%macro read_through 1
        mov     byte [di], 0
        mov     word [resume], %%after
        a32 mov al, [%1:esi]
%%after:
        inc     di
%endmacro
        read_through ds
        read_through es
        read_through fs
        read_through gs
        ret

; gp_fault: the read faulted: marks it and goes on after it.
gp_fault:
        push    bp
        mov     bp, sp
        push    ax
        mov     byte [cs:di], 1
        mov     ax, [cs:resume]
        mov     [bp + 2], ax
        pop     ax
        pop     bp
        iret

; put_limits: "LIMITS ", the text SI, then " DS=", " ES=" ... with 64K or 4G from the
; bytes at BX.
put_limits:
        push    si
        mov     si, msg_limits
        call    put_text
        pop     si
        call    put_text
        mov     di, segment_names
.segment:
        mov     si, di
        call    put_text
        mov     si, msg_4g
        cmp     byte [bx], 0
        je      .put
        mov     si, msg_64k
.put:
        call    put_text
        inc     bx
        add     di, 5
        cmp     di, segment_names_end
        jb      .segment
        mov     si, msg_line_end
        jmp     short put_text

%include "com1_output.inc"

probe_gdt_pointer:
        dw      probe_gdt_end - probe_gdt - 1
        dd      probe_gdt
probe_gdt:
        dq      0
probe_big_data:                                       ; data, base 0, 4 GB in 4 KB pages
        dw      0ffffh, 0
        db      0, 92h, 8fh, 0
probe_gdt_end:

resume:         dw      0
limits_entry:   times   4 db 0
limits_check:   times   4 db 0
limits_big:     times   4 db 0
segment_names:  db      " DS=", 0, " ES=", 0, " FS=", 0, " GS=", 0
segment_names_end:
msg_limits:     db      "LIMITS ", 0
msg_entry:      db      "entry", 0
msg_check:      db      "image check", 0
msg_big:        db      "big", 0
msg_64k:        db      "64K", 0
msg_4g:         db      "4G", 0
msg_line_end:   db      13, 10, 0
msg_end:        db      "LIMITS PROBE END", 13, 10, 0

        times   510 - ($ - $$) db 0
        dw      0aa55h

; ---------------------------------------------------------------------------
; Sectors 2-3: the image check's routines, at 0810:0100 with DS = CS as in
; the loader body.
        section routines start=512 vstart=100h
run_image_check:
        push    cs
        pop     ds
        mov     cx, 3
        call    crc_prepare
        call    crc_update
        retf
image_check_flag:       db      IMAGE_CHECK_ON
image_crc:              dd      0ffffffffh
%include "image_check.inc"
%if $ - $$ > ROUTINE_SECTORS * 512
%error "the routines do not fit their sectors"
%endif
        times   ROUTINE_SECTORS * 512 - ($ - $$) db 0
