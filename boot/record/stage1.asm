; Boot record: started by the NT boot loader at 0000:7C00 as a boot-sector
; file, DL = the drive it booted from. It reads one sector, the loader's
; first sector, from the absolute sector number in its parameter block,
; copies it to stage2_segment:0000 and jumps to 0000:stage2_address.
;
; Hand-off: DL = boot drive, SI = 7C05h (packet or geometry record, mode
; byte at 7C04h), DS = SS = 0, ES = stage2_segment, SP = 2000h after a CHS
; read and 1FFEh after a packet read (the saved drive word stays pushed),
; interrupts on. The loader's start sector reads the scratch record again.
; A sector that does not carry the start sector's mark is not jumped to:
; "LOAD Bad Loader Error" and a stop.
;
; The fixed places come from the generated layout.inc.

        cpu     386
        bits    16

%include "layout.inc"
%include "messages.inc"

        org     STAGE1_LOAD_ADDRESS

; Scratch bytes of the record itself, used while it runs.
mode_byte       equ STAGE1_LOAD_ADDRESS + STAGE1_SCRATCH_MODE
scratch         equ STAGE1_LOAD_ADDRESS + STAGE1_SCRATCH_GEOMETRY
; Fields of the scratch record, relative to scratch (held in SI).
GEOM_SECTORS    equ STAGE1_GEOM_SECTORS - STAGE1_SCRATCH_GEOMETRY
GEOM_HEADS      equ STAGE1_GEOM_HEADS - STAGE1_SCRATCH_GEOMETRY
GEOM_CYLINDERS  equ STAGE1_GEOM_CYLINDERS - STAGE1_SCRATCH_GEOMETRY
CHS_SECTOR      equ STAGE1_CHS_SECTOR_INDEX - STAGE1_SCRATCH_GEOMETRY
CHS_HEAD        equ STAGE1_CHS_HEAD - STAGE1_SCRATCH_GEOMETRY
CHS_CYLINDER    equ STAGE1_CHS_CYLINDER - STAGE1_SCRATCH_GEOMETRY

start:
        jmp     short boot_code
        nop

        ; 03h..3Dh: zero in the file, scratch memory at run time
        times   STAGE1_VERSION - ($ - $$) db 0

version:        db 0, 1
boot_drive:     db SHIPPED_BOOT_DRIVE
force_lba:      db SHIPPED_FORCE_LBA
stage2_address: dw LOADER_LOAD_ADDRESS
stage2_sector:  dd SHIPPED_STAGE2_SECTOR
stage2_segment: dw LOADER_LOAD_SEGMENT

%if ($ - $$) != STAGE1_CODE
%error "parameter block does not end at STAGE1_CODE"
%endif

boot_code:
        ; Whatever CS:IP pair reached 7C00h, run with CS = 0 from here on.
        cli
        jmp     0:.segment_zero
.segment_zero:
        xor     ax, ax
        mov     ds, ax
        mov     ss, ax
        mov     sp, BOOT_STACK_TOP
        sti
        cld

        mov     al, [boot_drive]
        cmp     al, 0xff
        je      .drive_known
        mov     dl, al
.drive_known:
        push    dx                      ; the drive, taken back for each use
        mov     si, msg_load
        call    print

        test    dl, 0x80                ; floppies are read by CHS only
        jz      chs_path
        mov     ah, 0x41
        mov     bx, 0x55aa
        int     0x13
        pop     dx                      ; the check may change DX
        push    dx
        jc      chs_path
        cmp     bx, 0xaa55
        jne     chs_path
        cmp     byte [force_lba], 0
        jne     packet_path
        test    cl, 1                   ; packet access supported
        jz      chs_path

packet_path:
        mov     si, scratch
        mov     byte [mode_byte], 1
        mov     word [si], PACKET_SIZE
        mov     word [si + PACKET_COUNT], 1
        mov     word [si + PACKET_BUFFER_OFFSET], 0
        mov     word [si + PACKET_BUFFER_SEGMENT], TRANSFER_SEGMENT
        mov     eax, [stage2_sector]
        mov     [si + PACKET_LBA], eax
        and     dword [si + PACKET_LBA + 4], byte 0
        mov     ah, 0x42
        int     0x13
        pop     dx                      ; DL for the hand-off; the word stays pushed
        push    dx
        jnc     copy_and_jump
        ; A failed packet read falls back to CHS without a word.

chs_path:
        mov     ah, 0x08
        int     0x13
        jnc     have_geometry
        pop     dx
        push    dx
        test    dl, 0x80
        jz      floppy_probe
        mov     si, msg_hard_disk
        jmp     short fail

        ; CX and DH as INT 13h AH=08h returns them.
have_geometry:
        mov     si, scratch
        mov     byte [mode_byte], 0
        xor     eax, eax
        mov     al, dh
        inc     ax
        mov     [si + GEOM_HEADS], eax
        mov     al, cl
        and     ax, 0x3f
        mov     [si + GEOM_SECTORS], eax
        mov     al, ch
        mov     ah, cl
        shr     ah, 6                   ; cylinder bits 8-9 from CL bits 6-7
        inc     ax
        mov     [si + GEOM_CYLINDERS], ax

        mov     eax, [stage2_sector]
        xor     edx, edx
        div     dword [si + GEOM_SECTORS]
        mov     [si + CHS_SECTOR], dl
        xor     edx, edx
        div     dword [si + GEOM_HEADS]
        mov     [si + CHS_HEAD], dl
        mov     [si + CHS_CYLINDER], ax
        movzx   edx, word [si + GEOM_CYLINDERS]
        cmp     eax, edx
        jb      .reachable
        mov     si, msg_geom
        jmp     short fail
.reachable:
        pop     dx
        mov     dh, [si + CHS_HEAD]
        xchg    al, ah                  ; CH = cylinder bits 0-7,
        shl     al, 6                   ; CL bits 6-7 = cylinder bits 8-9
        or      al, [si + CHS_SECTOR]
        inc     ax                      ; sectors count from 1
        mov     cx, ax
        mov     bx, TRANSFER_SEGMENT
        mov     es, bx
        xor     bx, bx
        mov     ax, 0x0201
        int     0x13
        jnc     copy_and_jump
        mov     si, msg_read

        ; SI = message; prints it and " Error", then stops for good.
fail:
        call    print
        mov     si, msg_error
        call    print
        jmp     $

        ; Only the loader's start sector is jumped to: a sector without its
        ; mark (an install cut short, a moved or overwritten loader file)
        ; stops here, and nothing is copied.
copy_and_jump:
        mov     es, [stage2_segment]
        pusha
        push    ds
        push    word TRANSFER_SEGMENT
        pop     ds
        cmp     dword [LOADER_START_MARK_AT], LOADER_START_MARK
        jne     not_the_loader
        xor     si, si
        xor     di, di
        mov     cx, SECTOR_SIZE / 2
        rep     movsw
        pop     ds
        popa
        jmp     [stage2_address]

not_the_loader:
        pop     ds
        mov     si, msg_not_loader
        jmp     short fail

        ; Teletype output of the zero-terminated text at DS:SI.
print:
        mov     bx, 0x0001
.next:
        lodsb
        test    al, al
        jz      .done
        mov     ah, 0x0e
        int     0x10
        jmp     short .next
.done:
        ret

        message msg_load
        message msg_hard_disk
        message msg_floppy
        message msg_geom
        message msg_read
        message msg_not_loader
        message msg_error

%if ($ - $$) > STAGE1_PROBE_LIST
%error "boot record code and messages overflow into the probe list"
%endif
        times   STAGE1_PROBE_LIST - ($ - $$) db 0
probe_list:
        db      36, 18, 15, 9, 0
%if ($ - $$) != STAGE1_PROBE_CODE
%error "probe list is not where the probe code expects it"
%endif

        ; A floppy whose drive parameters are unknown: the first sector
        ; count that reads on track 0 gives 80 cylinders, 2 heads and that
        ; many sectors per track. DL = the drive.
floppy_probe:
        mov     si, probe_list
        mov     bx, TRANSFER_SEGMENT
        mov     es, bx
        xor     bx, bx
.try:
        movzx   cx, byte [si]           ; CH = cylinder 0, CL = sector n
        jcxz    .none
        xor     ax, ax
        int     0x13
        mov     ax, 0x0201
        xor     dh, dh
        int     0x13
        jnc     .found
        inc     si
        jmp     short .try
.found:
        mov     ch, 79
        mov     dh, 1
        jmp     have_geometry
.none:
        mov     si, msg_floppy
        jmp     fail

%if ($ - $$) > STAGE1_PROBE_CODE_END
%error "floppy probe code overflows its room"
%endif
        times   STAGE1_SIGNATURE - ($ - $$) db 0
        dw      BOOT_SIGNATURE_WORD
