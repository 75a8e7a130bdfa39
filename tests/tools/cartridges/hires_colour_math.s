; A still hi-res picture for checking colour math pixel by pixel. Assembled once per setting with
;   -D BGMODE_V=1 or 5    (mode 1 is shown in pseudo hi-res)
;   -D SETINI_V=n         ($2133: bit 3 pseudo hi-res, bit 0 interlace)
;   -D CGWSEL_V=n -D CGADSUB_V=n
; and optionally
;   -D SUBSCREEN_V=n      ($212D, 2 when not given: BG2)
;   -D COLOUR0_V=n        (colour 0 as a CGRAM word, the fixed colour when not given)
; Main screen: BG1 on the left half (map columns 0-15), backdrop on the right. Sub-screen: BG2 on the top
; (map rows 0-13), backdrop below. Colour window: window 1, columns 80-207. Fixed colour: red 6, green 16,
; blue 10.
; Tile rows: BG1 pixels alternate 1, 2 from the left; BG2 pixels alternate 3, 1. BG1 takes palette 1, BG2
; palette 2, so that its colours are 33 and 35 at 4 bits per pixel (mode 1) and 9 and 11 at 2 (mode 5).

.p816
.smart -

.ifndef SUBSCREEN_V
SUBSCREEN_V = $02
.endif

.segment "CODE"

reset:
    sei
    clc
    xce
    rep #$10
    sep #$20
    .a8
    .i16
    ldx #$1FFF
    txs
    lda #$8F
    sta $2100
    stz $4200

    lda #BGMODE_V
    sta $2105
    stz $2106
    lda #$10                ; BG1 map at word $1000
    sta $2107
    lda #$14                ; BG2 map at word $1400
    sta $2108
    lda #$20                ; BG1 characters at word $0000, BG2 at $2000
    sta $210B
    ldx #$210D              ; both scroll bytes of BG1-BG4 0
@scroll:
    stz $00,x
    stz $00,x
    inx
    cpx #$2115
    bne @scroll

    lda #$80                ; VRAM words, step 1 after the high byte
    sta $2115
    rep #$20
    .a16

    ; BG1 characters (4 bits per pixel): tiles 0 and 1 blank, tiles 2 and 3 the alternating row.
    stz $2116
    ldx #32
@bg1blank:
    stz $2118
    dex
    bne @bg1blank
    ldy #2
@bg1tile:
    ldx #8
@bg1rows:
    lda #$55AA              ; planes 0 and 1: pixels 1, 2, 1, 2, ...
    sta $2118
    dex
    bne @bg1rows
    ldx #8
@bg1high:
    stz $2118
    dex
    bne @bg1high
    dey
    bne @bg1tile

    ; BG2 characters: tiles 0 and 1 blank, tiles 2 and 3 the row 3, 1, 3, 1, ...
    lda #$2000
    sta $2116
.if BGMODE_V = 5
    ldx #16
.else
    ldx #32
.endif
@bg2blank:
    stz $2118
    dex
    bne @bg2blank
    ldy #2
@bg2tile:
    ldx #8
@bg2rows:
    lda #$AAFF
    sta $2118
    dex
    bne @bg2rows
.if BGMODE_V <> 5
    ldx #8
@bg2high:
    stz $2118
    dex
    bne @bg2high
.endif
    dey
    bne @bg2tile

    ; BG1 map: tile 2, palette 1 in columns 0-15 of every row.
    lda #$1000
    sta $2116
    ldy #32
@bg1map:
    ldx #16
@bg1left:
    lda #$0402
    sta $2118
    dex
    bne @bg1left
    ldx #16
@bg1right:
    stz $2118
    dex
    bne @bg1right
    dey
    bne @bg1map

    ; BG2 map: tile 2, palette 2 in rows 0-13.
    lda #$1400
    sta $2116
    ldx #14 * 32
@bg2top:
    lda #$0802
    sta $2118
    dex
    bne @bg2top
    ldx #18 * 32
@bg2bottom:
    stz $2118
    dex
    bne @bg2bottom

    sep #$20
    .a8
    ; Palette: index, then the colour's two bytes.
    ldx #0
@palette:
    lda colours,x
    sta $2121
    lda colours + 1,x
    sta $2122
    lda colours + 2,x
    sta $2122
    inx
    inx
    inx
    cpx #colours_end - colours
    bne @palette

    lda #$20 | 6            ; fixed colour: red 6, green 16, blue 10
    sta $2132
    lda #$40 | 16
    sta $2132
    lda #$80 | 10
    sta $2132

    lda #$01
    sta $212C
    lda #SUBSCREEN_V
    sta $212D
    stz $212E
    stz $212F
    stz $2123
    stz $2124
    lda #$20                ; window 1 on the colour window
    sta $2125
    lda #80
    sta $2126
    lda #207
    sta $2127
    lda #$FF                ; window 2 empty (and not used)
    sta $2128
    stz $2129
    stz $212A
    stz $212B
    lda #CGWSEL_V
    sta $2130
    lda #CGADSUB_V
    sta $2131
    lda #SETINI_V
    sta $2133

    lda #$0F
    sta $2100
forever:
    bra forever

interrupt:
    rti

.define RGB(r, g, b) ((r) | ((g) << 5) | ((b) << 10))
.ifndef COLOUR0_V
COLOUR0_V = RGB(6, 16, 10)
.endif
.macro colour index, value
    .byte index
    .word value
.endmacro

colours:
    colour 0, COLOUR0_V
    colour 17, RGB(21, 3, 7)
    colour 18, RGB(25, 13, 30)
    colour 33, RGB(10, 28, 2)
    colour 35, RGB(14, 20, 18)
    colour 9, RGB(10, 28, 2)
    colour 11, RGB(14, 20, 18)
colours_end:

.segment "HEADER"
    .byte "HIRES COLOUR MATH    "   ; 21 characters
    .byte $20                       ; LoROM
    .byte $00                       ; ROM only
    .byte $05                       ; 32 KiB
    .byte $00                       ; no battery RAM
    .byte $01                       ; North America
    .byte $33
    .byte $00
    .word $FFFF, $0000              ; checksum complement and checksum

.segment "VECTORS"
    .word 0, 0, interrupt, interrupt, interrupt, interrupt, 0, interrupt
    .word 0, 0, interrupt, 0, interrupt, interrupt, reset, interrupt
