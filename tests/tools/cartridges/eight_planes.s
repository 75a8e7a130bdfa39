; A mode-3 picture whose BG1 pixels take all 256 colours, so that each of the eight bit planes of a tile decides
; colours on screen. Tile n, pixel (x, y) has colour n ^ h(x) ^ (32y mod 256) with h(x) = 37x mod 256; the tile
; map shows tile (32 row + column) mod 256; palette colour i has red i mod 32, green 4 (i / 32) and blue
; 7i mod 32. The test that runs the cartridge computes the picture from the same rules.
.p816
.smart

.segment "CODE"
Reset:
        sei
        clc
        xce
        rep     #$10
        sep     #$20
        ldx     #$1FFF
        txs
        lda     #$80
        sta     $2100           ; forced blank
        stz     $4200
        stz     $420C
        lda     #$03
        sta     $2105           ; mode 3: BG1 of 8-bit tiles
        stz     $2106
        lda     #$7C
        sta     $2107           ; BG1 map at word $7C00, 32 x 32
        stz     $210B           ; BG1 tiles at word 0
        stz     $210D
        stz     $210D
        stz     $210E
        stz     $210E
        ldx     #$2123          ; no windows, no colour math
:       stz     $00,x
        inx
        cpx     #$2134
        bne     :-
        lda     #$01
        sta     $212C           ; BG1 on the main screen only
        stz     $212D

        lda     #$80
        sta     $2115           ; word writes, step after the high byte
        ldx     #$0000
        stx     $2116
        ldx     #.loword(Tiles)
        ldy     #Tiles_end - Tiles
        lda     #$18
        jsr     Copy
        ldx     #$7C00
        stx     $2116
        ldx     #.loword(Map)
        ldy     #Map_end - Map
        lda     #$18
        jsr     Copy
        stz     $2121
        ldx     #.loword(Palette)
        ldy     #Palette_end - Palette
        lda     #$22
        jsr     Copy

        lda     #$0F
        sta     $2100           ; full brightness
Forever:
        bra     Forever

; DMA channel 0 from bank 0 at X, Y bytes, to B-bus register $21xx in A ($18: the VRAM word pair, $22: CGRAM).
Copy:
        sta     $4301
        cmp     #$18
        beq     :+
        stz     $4300           ; one register
        bra     :++
:       lda     #$01
        sta     $4300           ; two registers, $2118 then $2119
:       stx     $4302
        stz     $4304
        sty     $4305
        lda     #$01
        sta     $420B
        rts

Ignore:
        rti

.segment "DATA"
; 8-bit tiles: planes 0-1, 2-3, 4-5 and 6-7 each as eight rows of byte pairs. Bit p of colour n ^ h(x) ^ 32y
; over a row is all set or all clear from n ^ 32y, flipped where bit p of h(x) is set; Across[p] collects the
; columns x with bit p of h(x) set, pixel 0 in bit 7.
.repeat 8, p
  bits .set 0
  .repeat 8, col
    bits .set bits | ((((37 * col) & $FF) >> p) & 1) << (7 - col)
  .endrepeat
  .ident(.sprintf("Across%d", p)) = bits
.endrepeat
Tiles:
.repeat 256, n
  .repeat 4, pair
    .repeat 8, row
      .byte ((((n ^ (32 * row)) >> (2 * pair)) & 1) * $FF) ^ .ident(.sprintf("Across%d", 2 * pair))
      .byte ((((n ^ (32 * row)) >> (2 * pair + 1)) & 1) * $FF) ^ .ident(.sprintf("Across%d", 2 * pair + 1))
    .endrepeat
  .endrepeat
.endrepeat
Tiles_end:

Map:
.repeat 1024, i
        .word i & $FF
.endrepeat
Map_end:

Palette:
.repeat 256, i
        .word (i & 31) | (((i >> 5) * 4) << 5) | (((i * 7) & 31) << 10)
.endrepeat
Palette_end:

.segment "HEADER"
        .byte   "EIGHT PLANES         " ; 21 bytes
        .byte   $20                     ; LoROM, slow
        .byte   $00                     ; ROM only
        .byte   $05                     ; 32 KiB
        .byte   $00                     ; no battery RAM
        .byte   $01                     ; North America
        .byte   $33
        .byte   $00
        .word   $FFFF, $0000            ; checksum complement and checksum, not set

.segment "VECTORS"
        .word   0, 0, Ignore, Ignore, Ignore, Ignore, 0, Ignore ; native: -, -, COP, BRK, ABORT, NMI, -, IRQ
        .word   0, 0, Ignore, 0, Ignore, Ignore, Reset, Ignore  ; emulation: -, -, COP, -, ABORT, NMI, RESET, IRQ
