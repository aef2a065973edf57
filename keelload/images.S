/* The four auxiliary files, byte for byte as the build made them. */
        .section .rodata
        .balign 16
        .globl keel_qt_sys, keel_qt_sys_end
keel_qt_sys:
        .incbin KEEL_QT_SYS
keel_qt_sys_end:
        .balign 16
        .globl keel_aux1, keel_aux1_end
keel_aux1:
        .incbin KEEL_AUX1
keel_aux1_end:
        .balign 16
        .globl keel_aux2, keel_aux2_end
keel_aux2:
        .incbin KEEL_AUX2
keel_aux2_end:
        .balign 16
        .globl keel_aux3, keel_aux3_end
keel_aux3:
        .incbin KEEL_AUX3
keel_aux3_end:
        .section .note.GNU-stack,"",@progbits
