; Boot record: started by the NT boot loader at 0000:7C00 as a boot-sector
; file. It loads the loader's first sector and jumps to it.
; The fixed places come from the generated layout.inc.

        cpu     8086
        bits    16
        org     0x7c00

%include "layout.inc"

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
        ; Placeholder until the real loader code lands: stop safely.
        cli
.halt:  hlt
        jmp     short .halt

%if ($ - $$) > STAGE1_PROBE_LIST
%error "boot record code overflows into the probe list"
%endif
        times   STAGE1_PROBE_LIST - ($ - $$) db 0
probe_list:
        db      36, 18, 15, 9, 0
%if ($ - $$) != STAGE1_PROBE_CODE
%error "probe list is not where the probe code expects it"
%endif
        times   STAGE1_SIGNATURE - ($ - $$) db 0
        dw      BOOT_SIGNATURE_WORD
