; A DMA on channels 0 and 1 ($420B = 3) whose channel 0 moves 12 KiB from V-blank on, across the frame's
; HDMA set-up and lines. Channel 1 is set up as a DMA of 16 bytes from an HDMA table to WMDATA ($2180),
; and HDMA, when on, writes $AA to WMDATA on every line.
;   case A: channel 1 runs HDMA; its DMA must not start (WMDATA bytes from $7F:0000)
;   case B: no HDMA; channel 1's DMA runs ($7F:4000)
;   case C: channel 2 runs HDMA with the same table; channel 1's DMA runs ($7F:8000)
; After each case $4312-$4316 land at Results + 8 x case. Done holds $600D at the end.
.p816
.smart on
.include "header.inc"

Results = $0200
Done    = $0300

CARTRIDGE "DMA AFTER HDMA"

.segment "CODE"
Reset:
    NATIVE_START
    stz Done
    stz Done+1

    ; case A
    lda #$00
    jsr SetUp
    jsr WaitVBlank
    lda #$02
    sta $420C
    lda #$03
    sta $420B
    stz $420C
    ldx #0
    jsr Keep

    ; case B
    lda #$40
    jsr SetUp
    jsr WaitVBlank
    lda #$03
    sta $420B
    ldx #8
    jsr Keep

    ; case C
    lda #$80
    jsr SetUp
    stz $4320
    lda #$80
    sta $4321
    ldx #HdmaTable
    stx $4322
    stz $4324
    jsr WaitVBlank
    lda #$04
    sta $420C
    lda #$03
    sta $420B
    stz $420C
    ldx #16
    jsr Keep

    lda #$0D
    sta Done
    lda #$60
    sta Done+1
Forever:
    bra Forever

; WMDATA at $7F:xx00 with xx = A; channel 0: 12 KiB of ROM to VRAM; channel 1: 16 bytes of the table to WMDATA.
SetUp:
    stz $2181
    sta $2182
    lda #$01
    sta $2183
    lda #$80
    sta $2115
    ldx #0
    stx $2116
    lda #$01
    sta $4300
    lda #$18
    sta $4301
    ldx #$8000
    stx $4302
    stz $4304
    ldx #$3000
    stx $4305
    stz $4310
    lda #$80
    sta $4311
    ldx #HdmaTable
    stx $4312
    stz $4314
    ldx #16
    stx $4315
    rts

; The start of V-blank.
WaitVBlank:
:   lda $4212
    bmi :-
:   lda $4212
    bpl :-
    rts

; $4312-$4316 to Results + X.
Keep:
    ldy #0
:   lda $4312,y
    sta Results,x
    inx
    iny
    cpy #5
    bne :-
    rts

Nmi:
Irq:
    rti

.segment "RODATA"
; 127 lines of $AA, then the end.
HdmaTable:
    .byte $FF
    .res 127, $AA
    .byte $00
