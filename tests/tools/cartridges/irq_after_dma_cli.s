; How many instructions run between the instruction that lets an interrupt through and the interrupt: after
; CLI, PLP and REP #$04 (an IRQ pending while I was set), after RTI, after CLI; SEI, and after a DMA during
; which an IRQ or an NMI became pending. Each row runs a block of INX or of INC Counter after that
; instruction; the handler stores X or Counter, the row's count, at Results + row. The CLI; SEI row also
; stores the I bit of the P the IRQ pushed. Done holds $600D at the end.
.p816
.smart on
.include "header.inc"

Counter  = $10      ; INC Counter rows count here
CountAt  = $12      ; the count the handler saw
XAt      = $14      ; (16-bit)
PAt      = $16      ; the P the IRQ pushed
Results  = $0200
Done     = $0300

CARTRIDGE "IRQ AFTER DMA AND CLI"

.macro INX8
    .repeat 8
    inx
    .endrepeat
.endmacro

.macro INC8
    .repeat 8
    inc Counter
    .endrepeat
.endmacro

.segment "CODE"
Reset:
    NATIVE_START
    ldx #0
:   stz Results,x
    inx
    cpx #16
    bne :-
    stz Done
    stz Done+1

    ; The DMA of every DMA row: ROM to VRAM, 256 or 512 bytes.
    lda #$01
    sta $4300
    lda #$18
    sta $4301
    lda #$80
    sta $2115

    jsr PendIRQ
    ldx #0
    cli
    INX8
    sei
    lda XAt
    sta Results+0

    jsr PendIRQ
    stz Counter
    cli
    INC8
    sei
    lda CountAt
    sta Results+1

    jsr PendIRQ
    lda #$20            ; P: M set, X and I clear
    pha
    ldx #0
    plp
    INX8
    sei
    lda XAt
    sta Results+2

    jsr PendIRQ
    ldx #0
    rep #$04
    INX8
    sei
    lda XAt
    sta Results+3

    jsr PendIRQ
    phk
    pea AfterRTI
    lda #$20
    pha
    ldx #0
    rti
AfterRTI:
    INX8
    sei
    lda XAt
    sta Results+4

    ldy #256
    jsr SyncIRQ
    ldx #0
    lda #$01
    sta $420B
    INX8
    sei
    lda XAt
    sta Results+5

    ldy #256
    jsr SyncIRQ
    stz Counter
    lda #$01
    sta $420B
    INC8
    sei
    lda CountAt
    sta Results+6

    jsr SyncNMI
    ldx #0
    lda #$01
    sta $420B
    INX8
    lda XAt
    sta Results+7

    jsr SyncNMI
    stz Counter
    lda #$01
    sta $420B
    INC8
    lda CountAt
    sta Results+8

    jsr PendIRQ
    ldx #0
    cli
    sei
    INX8
    lda XAt
    sta Results+9
    lda PAt
    and #$04
    sta Results+10

    stz $4200
    lda #$0D
    sta Done
    lda #$60
    sta Done+1
Forever:
    bra Forever

; With I set: the H timer on (dot 100), and time for its IRQ flag to rise; it stays pending.
PendIRQ:
    sei
    lda #100
    sta $4207
    stz $4208
    lda #$10
    sta $4200
    ldy #400
:   dey
    bne :-
    jsr Unseen
    rts

; Just past the H timer's position, with I clear and nothing pending; the DMA of Y bytes set up, which
; lasts past the next line's position.
SyncIRQ:
    sei
    jsr Unseen
    sty $4305
    stz $4302
    lda #$80
    sta $4303
    stz $4304
    lda #100
    sta $4207
    stz $4208
    lda #$10
    sta $4200
    lda $4211
:   lda $4211
    bpl :-
    cli
    rts

; At the start of line 223 with the NMI on and the timers off; the DMA of 512 bytes set up, which lasts
; into V-blank.
SyncNMI:
    sei
    jsr Unseen
    stz $4305
    lda #$02
    sta $4306
    stz $4302
    lda #$80
    sta $4303
    stz $4304
    lda #223
    sta $4209
    stz $420A
    lda #$20
    sta $4200
    lda $4211
:   lda $4211
    bpl :-
    lda $4210
    lda #$80
    sta $4200
    rts

; No count seen yet: $FF.
Unseen:
    lda #$FF
    sta XAt
    sta XAt+1
    sta CountAt
    sta PAt
    rts

Irq:
    sep #$20
    rep #$10
    stx XAt
    pha
    lda 2,s             ; the P pushed, below A
    sta PAt
    lda Counter
    sta CountAt
    stz $4200
    lda $4211
    pla
    rti

Nmi:
    sep #$20
    rep #$10
    stx XAt
    pha
    lda Counter
    sta CountAt
    stz $4200
    lda $4210
    pla
    rti
