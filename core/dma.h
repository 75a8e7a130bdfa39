// DMA and HDMA channels.
// Placeholder: the channel record, the reset and the HDMA steps the line events call.
#pragma once

#include <cstdint>

struct SDMAChannel
{
    uint8_t ReverseTransfer;
    uint8_t HDMAIndirectAddressing;
    uint8_t UnusedBit43x0;
    uint8_t AAddressFixed;
    uint8_t AAddressDecrement;
    uint8_t TransferMode;
    uint8_t BAddress;
    uint16_t AAddress;
    uint8_t ABank;
    uint16_t DMACount_Or_HDMAIndirectAddress;
    uint8_t IndirectBank;
    uint16_t Address;
    uint8_t Repeat;
    uint8_t LineCount;
    uint8_t UnknownByte;
    uint8_t DoTransfer;
};

extern SDMAChannel dma[8];

void Kq7ResetDMAChannels();
// HDMA set-up of line 0.
void Kq7StartHDMAFrame();
// One line of HDMA for the channels in mask; returns the channels still running.
uint8_t Kq7RunHDMALine(uint8_t mask);
