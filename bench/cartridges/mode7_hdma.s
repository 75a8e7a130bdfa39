; Mode 7 with four HDMA channels changing every line: matrix A and D (a perspective), colour 0 (the
; backdrop's gradient) and the fixed colour added to the backdrop. The plane is 128 x 128 tiles of a
; diagonal pattern; matrix B and C stay as set, a slight rotation.
.include "common.inc"

Header "KUMREL MODE7 HDMA"

.segment "RODATA"
; Two runs of 112 lines each (repeat mode: a value every line).
.macro LineTable first, step
    .byte $80 | 112
    .repeat 112, I
        .word first + I * step
    .endrepeat
    .byte $80 | 112
    .repeat 112, I
        .word first + (I + 112) * step
    .endrepeat
    .byte 0
.endmacro

MatrixA:
    LineTable $0080, 2
MatrixD:
    LineTable $0100, 1
Colour0:                    ; CGADD twice, CGDATA twice: colour 0 of each line
    .byte $80 | 112
    .repeat 112, I
        .byte 0, 0
        .word (I / 8) | ((I / 4) << 5)
    .endrepeat
    .byte $80 | 112
    .repeat 112, I
        .byte 0, 0
        .word ((I + 112) / 8) | (((I + 112) / 8) << 10)
    .endrepeat
    .byte 0
FixedColour:                ; COLDATA: all three components at the line's intensity
    .byte $80 | 112
    .repeat 112, I
        .byte $E0 | (I / 8)
    .endrepeat
    .byte $80 | 112
    .repeat 112, I
        .byte $E0 | ((223 - I - 112) / 8)
    .endrepeat
    .byte 0

.segment "CODE"
Main:
    ; Tile map in the low bytes: tile (column + row) & 63.
    stz $2115
    ldx #$0000
    stx $2116
@map:
    rep #$20
    txa
    and #$007F
    sta $00
    txa
    lsr
    lsr
    lsr
    lsr
    lsr
    lsr
    lsr
    clc
    adc $00
    sep #$20
    and #$3F
    sta $2118
    inx
    cpx #$4000
    bne @map

    ; Tile pixels in the high bytes: never 0.
    lda #$80
    sta $2115
    ldx #$0000
    stx $2116
@pixels:
    rep #$20
    txa
    lsr
    lsr
    lsr
    lsr
    sta $00
    txa
    eor $00
    sep #$20
    ora #$01
    sta $2119
    inx
    cpx #$4000
    bne @pixels

    ; 256 colours.
    stz $2121
    ldx #$0000
@palette:
    txa
    sta $2122
    lsr
    lsr
    sta $2122
    inx
    cpx #$0100
    bne @palette

    lda #$07
    sta $2105
    stz $211A
    stz $211B               ; A = $0100 (HDMA sets it every line)
    lda #$01
    sta $211B
    lda #$30                ; B = $0030
    sta $211C
    stz $211C
    lda #$D0                ; C = -$0030
    sta $211D
    lda #$FF
    sta $211D
    stz $211E               ; D = $0100
    lda #$01
    sta $211E
    lda #$80                ; centre (128, 128)
    sta $211F
    stz $211F
    sta $2120
    stz $2120
    stz $210D
    stz $210D
    stz $210E
    stz $210E
    lda #$01
    sta $212C               ; BG1 on the main screen
    stz $2130
    lda #$20
    sta $2131               ; the fixed colour added to the backdrop

    ; HDMA: channel 0 matrix A, 1 matrix D (one register written twice), 2 colour 0 (two registers
    ; written twice), 3 the fixed colour (one register).
    lda #$02
    sta $4300
    lda #$1B
    sta $4301
    ldx #MatrixA
    stx $4302
    stz $4304
    lda #$02
    sta $4310
    lda #$1E
    sta $4311
    ldx #MatrixD
    stx $4312
    stz $4314
    lda #$03
    sta $4320
    lda #$21
    sta $4321
    ldx #Colour0
    stx $4322
    stz $4324
    stz $4330
    lda #$32
    sta $4331
    ldx #FixedColour
    stx $4332
    stz $4334
    lda #$0F
    sta $420C

    lda #$0F
    sta $2100
    jmp Idle
