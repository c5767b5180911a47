; The image check's CRC routines alone, for the bench: loaded at linear
; 8200h and started at 0810:0100 with DS = CS, as the loader body runs them.
; It builds the table (crc_prepare), adds CX sectors at TRANSFER_SEGMENT:0000
; to the running value (crc_update) and halts. The running value stays at
; offset 0103h between runs: FFFFFFFFh to start, complemented at the end.
        cpu     386
        bits    16
%include "layout.inc"
%include "messages.inc"

        org     0100h
        jmp     short start
image_check_flag:       db      IMAGE_CHECK_ON
image_crc:              dd      0ffffffffh      ; offset 0103h
%if image_crc - $$ != 3
%error "the running value must be at 0810:0103"
%endif
start:
        call    crc_prepare
        call    crc_update
        hlt

%include "image_check.inc"
