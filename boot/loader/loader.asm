; The memory-disk loader file: its start sector (run at 0000:8000), then the
; loader body (run in segment 0810h, so that offsets are file offsets - 100h)
; and the resident part that ends the file. The fixed places come from the
; generated layout.inc and are asserted where they are laid down.

        cpu     386
        bits    16

%include "layout.inc"
%include "messages.inc"
%include "floppy_formats.inc"

%macro place_at 1
%if ($ - $$) > (%1) - SECTION_BASE
%error "content overflows into the fixed place at %1"
%endif
        times   (%1) - SECTION_BASE - ($ - $$) db 0
%endmacro

; ---------------------------------------------------------------------------
; Start sector: file offset 0, loaded at 0000:8000.
        section start   start=0 vstart=LOADER_LOAD_ADDRESS
%define SECTION_BASE 0

%include "start_sector.inc"

%if ($ - $$) > LOADER_START_CODE_END
%error "start sector code overflows into the blocklist area"
%endif
        place_at BLOCKLIST_FIRST_SLOT
        ; slot 0: a placeholder run describing a file in consecutive sectors
        dd      SHIPPED_BLOCKLIST_START
        dw      SHIPPED_BLOCKLIST_COUNT
        dw      LOADER_BODY_SEGMENT

; ---------------------------------------------------------------------------
; Loader body: file offset 0x200, run at 0810:0100.
        section body    start=IMAGE_HEADER vstart=0x100
%undef SECTION_BASE
%define SECTION_BASE IMAGE_HEADER

        db      IMAGE_HEADER_SIGNATURE
        db      1
        jmp     near body_entry
%if ($ - $$) != IMAGE_TABLE - IMAGE_HEADER
%error "image sector table does not follow the entry jump"
%endif
image_table:
        ; empty as shipped: a loader installed without an image says so at boot
        place_at LOADER_BOOT_DRIVE
boot_drive:
        db      0

RESIDENT_SIGNATURE_HEAD equ     %substr(RESIDENT_SIGNATURE, 1, 4)
RESIDENT_SIGNATURE_TAIL equ     %substr(RESIDENT_SIGNATURE, 5, 4)
%include "loader_body.inc"                      ; body_entry: the steps in their order
%include "boot_drive.inc"                       ; geometry, read mode, reads
%include "go_resident.inc"                      ; the resident copy, the vectors, the start
%include "e820_weigh.inc"                       ; one E820h entry weighed for the store's place

        place_at IMAGE_CHECK
image_check_flag:                               ; IMAGE_CHECK_ON: the configurator stored the CRC
        db      0, 0
image_check_crc:
        dd      0
%if image_check_crc - $$ != IMAGE_CHECK_CRC - IMAGE_HEADER || $ - image_check_flag != IMAGE_CHECK_SIZE
%error "image check block is not at its fixed place"
%endif
        place_at RESIDENT_PART
resident_part:
        db      RESIDENT_SIGNATURE
        db      1
drive_geometry:
geometry_size_flag:     db      0               ; 1.44 MB
geometry_total_sectors: dw      IMAGE_SIZE_1440K / SECTOR_SIZE
geometry_spt:           db      18
geometry_cylinders:     dw      80
geometry_heads:         db      2
        db      BACKUP_MBR_SIGNATURE
auto_removal_flag:
        db      0
saved_mbr:
%include "saved_mbr.inc"
        place_at SAVED_MBR + SECTOR_SIZE
%include "resident_data.inc"
        place_at IMAGE_BASE_AT
image_base:
        dd      IMAGE_BASE
%if ($ - $$) != IMAGE_SECTORS_AT - IMAGE_HEADER
%error "image size is not at its fixed place"
%endif
image_sectors:                                  ; a floppy's is worked out again from the geometry block at boot
        dd      IMAGE_SIZE_1440K / SECTOR_SIZE
%if ($ - $$) != LOADER_RESIDENT_CODE - IMAGE_HEADER
%error "image base is not at its fixed place"
%endif
%include "resident.inc"
%include "image_store.inc"
%include "a20_gate.inc"
%include "xms_migration.inc"
%include "mbr_removal.inc"
%include "memory_hooks.inc"
%include "resident_buffers.inc"
        place_at LOADER_SIZE

%if geometry_total_sectors - $$ != GEOMETRY_TOTAL_SECTORS - IMAGE_HEADER || geometry_heads - $$ != GEOMETRY_HEADS - IMAGE_HEADER
%error "drive geometry block fields are not at their fixed places"
%endif
%if FLOPPY_1440K_DRIVE_FLAG != 0 || FLOPPY_2880K_DRIVE_FLAG != 1 || FLOPPY_1440K_BYTES != IMAGE_SIZE_1440K || FLOPPY_2880K_BYTES != IMAGE_SIZE_2880K
%error "size flags 0 and 1 are the 1.44 MB and 2.88 MB drives the loaders in use know"
%endif
%if loader_end_mark - $$ != LOADER_END_MARK_AT - IMAGE_HEADER
%error "the end mark is not at its fixed place"
%endif
%if LOADER_END_MARK_VALUE != %strcat(LOADER_END_MARK)
%error "the end mark's value is not its letters"
%endif
%if auto_removal_flag - $$ != AUTO_REMOVAL_FLAG - IMAGE_HEADER
%error "automatic-removal flag is not at its fixed place"
%endif
