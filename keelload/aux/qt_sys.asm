; QT.SYS: the placeholder block device that holds one drive letter while
; the Keelhaven drive is given a letter above every existing drive.
;
; Its disk reports 320 sectors but only the first 8 live in memory, right
; behind the driver: boot sector, FAT and root directory with the volume
; label.  A transfer that would reach past them is refused whole with
; "sector not found" and touches no memory.  The initialisation code lies
; in the part of the boot sector that the sector image leaves alone.

        bits 16
        org 0

SECTORS         equ 1A0h                ; the in-memory sectors start here
SECTOR_COUNT    equ 8
RESIDENT_END    equ SECTORS + SECTOR_COUNT * 512

%include "block_driver.inc"

        block_driver_header 4800h       ; block, IOCTL, removable-media calls

bpb:    dw      512                     ; bytes per sector
        db      1                       ; sectors per cluster
        dw      1                       ; reserved sectors
        db      1                       ; FATs
        dw      64                      ; root directory entries
        dw      320                     ; sectors
        db      0FEh                    ; media
        dw      1                       ; sectors per FAT
BPB_SIZE        equ $ - bpb
bpb_array       dw      bpb

        block_driver_entry commands

commands:
        dw      initialise              ; 0
        dw      media_check             ; 1
        dw      build_bpb               ; 2
        dw      read                    ; 3 IOCTL input
        dw      read                    ; 4 input
        dw      nothing                 ; 5
        dw      nothing                 ; 6
        dw      nothing                 ; 7
        dw      write                   ; 8 output
        dw      write                   ; 9 output with verify
        dw      nothing                 ; 10
        dw      nothing                 ; 11
        dw      write                   ; 12 IOCTL output
        dw      nothing                 ; 13
        dw      nothing                 ; 14
        dw      nothing                 ; 15 removable media
        dw      write                   ; 16 output until busy

        block_driver_common_handlers

; The transfer's place in the image: SI = offset of its first sector, CX =
; words.  Carry set when it does not lie wholly inside the image.
transfer_range:
        mov     cx, [es:bx + 18]        ; sectors
        mov     ax, [es:bx + 20]        ; first sector
        cmp     ax, SECTOR_COUNT
        jae     .outside
        mov     dx, SECTOR_COUNT
        sub     dx, ax
        cmp     cx, dx
        ja      .outside
        mov     si, ax
        shl     si, 9
        add     si, SECTORS
        shl     cx, 8                   ; 256 words a sector
        clc
        ret
.outside:
        mov     word [es:bx + 18], 0    ; nothing transferred
        stc
        ret

; Both directions copy between the caller's buffer and the image alike;
; only which side is the source differs.
read:
        call    transfer_range
        jc      not_found
        push    es
        push    bx
        les     di, [es:bx + 14]
        push    cs
        pop     ds
        jmp     copy

write:
        call    transfer_range
        jc      not_found
        mov     di, si
        push    es
        push    bx
        lds     si, [es:bx + 14]
        push    cs
        pop     es
copy:   rep     movsw
        pop     bx
        pop     es
        xor     ax, ax
        ret

not_found:
        mov     ax, ST_ERROR | ERR_NOT_FOUND
        ret

%if ($ - $$) > SECTORS
%error "resident part overlaps the sector image"
%endif
        times   SECTORS - ($ - $$) db 0

; ---- the boot sector: 30 bytes are built at initialisation, the rest of
; it holds the initialisation code, which is not needed afterwards.
        times   30 db 0

initialise:
        push    cs
        pop     ds
        mov     dx, dot_text
        mov     ah, 09h
        int     21h
        les     bx, [cs:request]
        mov     byte [es:bx + 13], 1
        mov     word [es:bx + 14], RESIDENT_END
        mov     [es:bx + 16], cs
        mov     word [es:bx + 18], bpb_array
        mov     [es:bx + 20], cs
        push    es
        push    bx
        push    cs
        pop     es
        ; Boot sector: three zero bytes, OEM text, BPB, start of the label.
        mov     di, SECTORS
        xor     ax, ax
        stosb
        stosw
        put_boot_record
        mov     si, label_text
        mov     cx, 6
        rep     movsb
        ; FAT: media byte, two FFh, then free clusters.
        mov     di, SECTORS + 512
        mov     ax, 0FFFEh
        stosw
        mov     al, 0FFh
        stosb
        xor     ax, ax
        mov     cx, 472
        rep     stosb
        ; Root directory: the volume label entry, then empty entries up to
        ; the last two bytes of the directory's last sector.
        mov     di, SECTORS + 2 * 512
        mov     si, label_text
        mov     cx, 11
        rep     movsb
        mov     al, 08h
        stosb
        xor     ax, ax
        mov     cx, 4 * 512 - 12 - 2
        rep     stosb
        pop     bx
        pop     es
        xor     ax, ax
        ret

dot_text        db      ". $"
oem_text        db      "ABCD 1.0"
label_text      db      "DEVFILL    "

%if ($ - $$) > SECTORS + 512
%error "initialisation code runs past the boot sector"
%endif
