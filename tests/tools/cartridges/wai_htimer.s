; WAI woken by the H/V timer IRQ with the H position at the end of the line (HTIME 336-339), with and
; without the V timer. For each row of Rows the IRQs are counted over two whole frames (NMI to NMI) while
; the main program only waits with WAI; the count lands at Results + 2 x row. Done holds $600D at the end.
.p816
.smart on
.include "header.inc"

Count   = $10       ; IRQs taken (16-bit)
Frames  = $12       ; NMIs since the row began
Row     = $14
Results = $0200
Done    = $0300

CARTRIDGE "WAI H TIMER"

.segment "CODE"
Reset:
    NATIVE_START
    rep #$20
    stz Count
    stz Frames
    stz Row
    stz Done
    jsr SetRow
    cli
Wait:
    wai
    bra Wait

; The row's H and V positions and NMITIMEN, or NMI only and Done once all rows ran (A and X 16-bit).
SetRow:
    .a16
    .i16
    lda Row
    cmp #RowCount
    bcs Finished
    asl
    asl
    asl
    tax
    sep #$20
    lda Rows,x
    sta $4207
    lda Rows+1,x
    sta $4208
    lda Rows+2,x
    sta $4209
    lda Rows+3,x
    sta $420A
    lda Rows+4,x
    sta $4200
    rep #$20
    rts
Finished:
    .a16
    sep #$20
    lda #$80
    sta $4200
    rep #$20
    lda #$600D
    sta Done
    rts

Nmi:
    rep #$30
    pha
    phx
    sep #$20
    lda $4210
    rep #$20
    inc Frames
    lda Frames
    cmp #2
    bne :+
    stz Count           ; the window opens at the second NMI of the row
    bra NmiEnd
:   cmp #4
    bne NmiEnd
    lda Row             ; and closes two frames later
    asl
    tax
    lda Count
    sta Results,x
    inc Row
    stz Frames
    jsr SetRow
NmiEnd:
    plx
    pla
    rti

Irq:
    .a16
    .i16
    rep #$20
    pha
    sep #$20
    lda $4211
    rep #$20
    inc Count
    pla
    rti

.segment "RODATA"
; HTIME, VTIME, NMITIMEN (NMI on, H timer, V timer), padding.
Rows:
    .word 336, 0, $90, 0
    .word 337, 0, $90, 0
    .word 338, 0, $90, 0
    .word 339, 0, $90, 0
    .word 336, 100, $B0, 0
    .word 337, 100, $B0, 0
    .word 338, 100, $B0, 0
    .word 339, 100, $B0, 0
    .word 336, 261, $B0, 0
    .word 339, 261, $B0, 0
RowCount = (* - Rows) / 8
