; A block driver for the installer tests, built in several variants:
;   BPS    bytes per sector its BPB reports (default 512)
;   UNITS  the unit count it reports (default 1)
;   FAIL_MEDIA  answer the media check with "not ready", as a drive
;          without its medium does
; It keeps what the initialisation request brought (end address, first
; drive number and the command line) at fixed places of its header area,
; where a test reads them back, and answers every other request with
; done: its drive is never used.
        bits 16
        org 0

%ifndef BPS
%define BPS 512
%endif
%ifndef UNITS
%define UNITS 1
%endif

header:
        dd      -1
        dw      0000h
        dw      strategy
        dw      interrupt
        db      UNITS, 0, 0, 0, 0, 0, 0, 0
request dd      0
        times   20h - ($ - $$) db 0
seen_end        dd      0               ; 20h: end address sent
seen_drive      db      0               ; 24h: first drive number sent
seen_line       times 9 db 0            ; 25h: the command line
        times   30h - ($ - $$) db 0
bpb:    dw      BPS
        db      1
        dw      1
        db      1
        dw      64
        dw      320
        db      0F8h
        dw      1
bpb_array       dw      bpb, bpb

strategy:
        mov     [cs:request], bx
        mov     [cs:request + 2], es
        retf

interrupt:
        push    ax
        push    cx
        push    si
        push    di
        push    ds
        push    es
        push    bx
        les     bx, [cs:request]
%ifdef FAIL_MEDIA
        cmp     byte [es:bx + 2], 1
        jne     .init
        mov     word [es:bx + 3], 8102h
        jmp     .out
.init:
%endif
        cmp     byte [es:bx + 2], 0
        jne     .done
        mov     ax, [es:bx + 14]
        mov     [cs:seen_end], ax
        mov     ax, [es:bx + 16]
        mov     [cs:seen_end + 2], ax
        mov     al, [es:bx + 22]
        mov     [cs:seen_drive], al
        push    es
        push    bx
        lds     si, [es:bx + 18]
        push    cs
        pop     es
        mov     di, seen_line
        mov     cx, 9
        cld
        rep     movsb
        pop     bx
        pop     es
        mov     byte [es:bx + 13], UNITS
        mov     word [es:bx + 14], resident_end
        mov     [es:bx + 16], cs
        mov     word [es:bx + 18], bpb_array
        mov     [es:bx + 20], cs
.done:  mov     word [es:bx + 3], 0100h
.out:   pop     bx
        pop     es
        pop     ds
        pop     di
        pop     si
        pop     cx
        pop     ax
        retf
resident_end:
