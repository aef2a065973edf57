; KH.SYS stand-in: a minimal block driver with what the installer and the
; lister require of the Keelhaven driver, so that the loader can be run end
; to end.  It is not the Keelhaven driver and reads no Macintosh diskette.
;
; Initialisation takes the command line "KH.SYS X:" (X the 3.5-inch drive,
; which the BIOS must know) and reports one unit with the geometry of a 1.44 MB diskette: 512-byte
; sectors, 1 sector per cluster, 2847 clusters.  DOS's reads are answered
; with an empty volume made up on the fly (boot sector, two FATs with only
; their media entries, an empty root directory, zero data); every write is
; refused as write-protected.

        bits 16
        org 0

%include "block_driver.inc"

TOTAL_SECTORS   equ 2880
FAT_SECTORS     equ 9

        block_driver_header 0800h       ; block, removable-media calls
drive_letter    db      0               ; the diskette drive it was given

bpb:    dw      512
        db      1
        dw      1
        db      2
        dw      224
        dw      TOTAL_SECTORS
        db      0F0h
        dw      FAT_SECTORS
        dw      18                      ; sectors per track
        dw      2                       ; heads
        dd      0                       ; hidden sectors
BPB_SIZE        equ $ - bpb
bpb_array       dw      bpb

        block_driver_entry commands

commands:
        dw      initialise, media_check, build_bpb, read, read
        dw      nothing, nothing, nothing, refuse, refuse, nothing, nothing
        dw      refuse, nothing, nothing, nothing, refuse

        block_driver_common_handlers

refuse:
        mov     word [es:bx + 18], 0
        mov     ax, ST_ERROR | ERR_WRITE_PROTECT
        ret

; Each sector is made up where the caller wants it: zeros, with the BPB and
; signature in the boot sector and the media entry at the start of each FAT.
read:
        mov     cx, [es:bx + 18]
        mov     dx, [es:bx + 20]
        cmp     dx, 0FFFFh              ; the start given in 32 bits
        jne     .range
        cmp     word [es:bx + 28], 0
        jne     .outside
        mov     dx, [es:bx + 26]
.range: cmp     dx, TOTAL_SECTORS
        jae     .outside
        mov     ax, TOTAL_SECTORS
        sub     ax, dx
        cmp     cx, ax
        ja      .outside
        jcxz    .done
        push    es
        push    bx
        les     di, [es:bx + 14]
.sector:
        push    cx
        push    di
        mov     cx, 256
        xor     ax, ax
        rep     stosw
        pop     di
        cmp     dx, 0
        jne     .fat
        push    di
        mov     byte [es:di], 0EBh
        mov     byte [es:di + 1], 3Ch
        mov     byte [es:di + 2], 90h
        add     di, 3
        push    cs
        pop     ds
        put_boot_record
        pop     di
        mov     word [es:di + 510], 0AA55h
        jmp     .next
.fat:   cmp     dx, 1
        je      .media
        cmp     dx, 1 + FAT_SECTORS
        jne     .next
.media: mov     word [es:di], 0FFF0h
        mov     byte [es:di + 2], 0FFh
.next:  add     di, 512
        inc     dx
        pop     cx
        loop    .sector
        pop     bx
        pop     es
.done:  xor     ax, ax
        ret
.outside:
        mov     word [es:bx + 18], 0
        mov     ax, ST_ERROR | ERR_NOT_FOUND
        ret

oem_text        db      "KEELSTND"

resident_end:

; ---- initialisation, given up once the driver is resident.
initialise:
        push    es
        push    bx
        lds     si, [es:bx + 18]        ; the command line
        ; "KH.SYS", blanks, a letter and a colon.
        mov     cx, 6
        mov     di, name_text
.name:  lodsb
        cmp     al, 'a'
        jb      .upper
        cmp     al, 'z'
        ja      .upper
        sub     al, 20h
.upper: cmp     al, [cs:di]
        jne     .bad_line
        inc     di
        loop    .name
.blank: lodsb
        cmp     al, ' '
        je      .blank
        and     al, 0DFh
        cmp     al, 'A'
        jb      .bad_line
        cmp     al, 'Z'
        ja      .bad_line
        cmp     byte [si], ':'
        jne     .bad_line
        mov     [cs:drive_letter], al
        ; The drive must be there: the BIOS is asked for its parameters.
        sub     al, 'A'
        mov     dl, al
        mov     ah, 08h
        int     13h
        jc      .bad_line
        pop     bx
        pop     es
        mov     byte [es:bx + 13], 1
        mov     word [es:bx + 14], resident_end
        mov     [es:bx + 16], cs
        mov     word [es:bx + 18], bpb_array
        mov     [es:bx + 20], cs
        xor     ax, ax
        ret
.bad_line:
        push    cs
        pop     ds
        mov     dx, usage_text
        mov     ah, 09h
        int     21h
        pop     bx
        pop     es
        mov     byte [es:bx + 13], 0
        mov     word [es:bx + 14], 0
        mov     [es:bx + 16], cs
        mov     ax, ST_ERROR | ERR_GENERAL
        ret

name_text       db      "KH.SYS"
usage_text      db      13, 10, "KH.SYS: give the 3.5-inch drive: KH.SYS X:", 13, 10, "$"
