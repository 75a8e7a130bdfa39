// DMA and HDMA: the eight channel records, general-purpose DMA with its VRAM writers, and the HDMA steps
// that the line events run.
#pragma once

#include <cstdint>

struct SDMAChannel
{
    uint8_t ReverseTransfer;        // 1: B bus to A bus
    uint8_t HDMAIndirectAddressing; // HDMA table entries point at the data
    uint8_t UnusedBit43x0;
    uint8_t AAddressFixed;
    uint8_t AAddressDecrement;
    uint8_t TransferMode; // 0-7
    uint8_t BAddress;     // B-bus register $2100 + this
    uint16_t AAddress;    // DMA A address; HDMA table start
    uint8_t ABank;
    uint16_t DMACount_Or_HDMAIndirectAddress; // DMA byte count (0 = 65536); indirect HDMA data address
    uint8_t IndirectBank;
    uint16_t Address; // HDMA table position
    uint8_t Repeat;   // 1: transfer on the first line of the entry only
    uint8_t LineCount;
    uint8_t UnknownByte;
    uint8_t DoTransfer;
};

// The B-bus register offsets of each transfer mode's four-byte unit: a DMA repeats the unit, an HDMA line moves
// the first bytes of it.
inline constexpr uint8_t kDMAOffsets[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1}, {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};

// The B-bus register ($2100-$21FF) that byte k of a unit of channel c goes to or comes from.
inline uint16_t Kq7DMABRegister(const SDMAChannel& c, uint32_t k)
{
    return static_cast<uint16_t>(0x2100 | ((c.BAddress + kDMAOffsets[c.TransferMode][k & 3]) & 0xFF));
}

// An A-bus address: a bank and a 16-bit offset within it.
constexpr uint32_t Kq7DMAAddress(uint8_t bank, uint32_t offset) { return (uint32_t{bank} << 16) | (offset & 0xFFFF); }

extern SDMAChannel dma[8];

// Host pointers to each HDMA channel's next data byte, or null to look the data up again. A pointer is only
// used while its channel's data address is still the address it was taken for.
extern uint8_t* HDMASourcePointers[8];

// Bytes one HDMA line moves, by transfer mode.
extern const uint8_t HDMABytesPerMode[8];

// Power-on values of the channels; forgets every HDMA source pointer.
void Kq7ResetDMAChannels();

// Forgets channel n's HDMA source pointer, so that its next line looks the data up again.
inline void Kq7ForgetHDMASource(uint32_t n) { HDMASourcePointers[n & 7] = nullptr; }

// HDMA set-up of line 0.
void Kq7StartHDMAFrame();
// One line of HDMA for the channels in mask; returns the channels still running.
uint8_t Kq7RunHDMALine(uint8_t mask);
// Reads channel n's next table entry; 1 when the channel goes on, 0 when its table ended.
uint8_t Kq7FetchHDMALine(uint32_t n);

// Runs the general-purpose DMA of channel n to its end; 1 when complete, 0 when HDMA of the same channel
// cut it short.
uint8_t Kq7RunDMAChannel(uint32_t n);

// The general DMA of a $420B write: channel 0 to 7, each whose bit is set, to its end. A channel whose HDMA
// ran during an earlier channel's transfer of this write is skipped, its registers left as they are.
void Kq7RunDMAChannels(uint8_t channels);

// Bytes of memory from p, a host pointer taken for bus address `address`, to the end of the buffer holding
// it. Pointers into none of the known buffers are trusted only to the end of the address's 4 KiB block.
uint32_t Kq7BytesToBufferEnd(const uint8_t* p, uint32_t address);

// The VRAM data port as DMA feeds it: the byte as the low or high half of the word at the VRAM address,
// plain or through the address remapping of $2115.
void Kq7VRAMWriteLow(uint8_t byte);
void Kq7VRAMWriteHigh(uint8_t byte);
void Kq7VRAMWriteLowRemapped(uint8_t byte);
void Kq7VRAMWriteHighRemapped(uint8_t byte);

// True when bus address bank:offset is work RAM for the DMA units: banks $7E-$7F, or $0000-$1FFF of a bank
// with bit 6 clear.
inline bool Kq7IsWorkRAMAddress(uint32_t address)
{
    const uint32_t bank = (address >> 16) & 0xFF;
    return bank == 0x7E || bank == 0x7F || (!(bank & 0x40) && (address & 0xFFFF) < 0x2000);
}
