; Mode 5 with interlace: a 512 x 448 picture of two backgrounds, both on the main and the sub screen.
.include "common.inc"

Header "KUMREL HIRES 512X448"

.segment "CODE"
Main:
    ; Character data for both backgrounds, words $0000-$6FFF: a busy pattern.
    lda #$80
    sta $2115
    ldx #$0000
    stx $2116
@chars:
    rep #$20
    txa
    asl
    asl
    asl
    sta $00
    txa
    lsr
    lsr
    eor $00
    sta $2118
    sep #$20
    inx
    cpx #$7000
    bne @chars

    ; Tile maps at $7000 (BG1) and $7800 (BG2): tile i, palette (i / 16) & 7.
@maps:
    rep #$20
    txa
    and #$03FF
    sta $00
    txa
    asl
    asl
    asl
    asl
    asl
    asl
    and #$1C00
    ora $00
    sta $2118
    sep #$20
    inx
    cpx #$8000
    bne @maps

    ; 256 colours.
    stz $2121
    ldx #$0000
@palette:
    txa
    sta $2122
    eor #$55
    lsr
    sta $2122
    inx
    cpx #$0100
    bne @palette

    lda #$05
    sta $2105               ; mode 5
    lda #$01
    sta $2133               ; interlace
    lda #$70
    sta $2107               ; BG1 map at $7000
    lda #$78
    sta $2108               ; BG2 map at $7800
    lda #$40
    sta $210B               ; BG1 characters at $0000, BG2 at $4000
    ldx #$0000
@scroll:
    stz $210D, x
    stz $210D, x
    inx
    cpx #4
    bne @scroll
    lda #$03
    sta $212C               ; BG1 and BG2 on the main screen
    sta $212D               ; and on the sub screen

    lda #$0F
    sta $2100
    jmp Idle
