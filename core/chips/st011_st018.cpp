// The ST011 and ST018 protocols. Neither chip computes anything here: the ST011 takes commands and their
// parameter bytes and clears a few RAM bytes when some commands complete; the ST018 answers its start-up
// handshake with fixed replies. Both keep their state from their first write on, through resets and loads.
#include <cstring>

#include "core/cart/memmap.h"
#include "core/chips/seta.h"

SST011 ST011;
uint8_t ST011Engaged;
SST018 ST018;
uint8_t ST018Engaged;

namespace
{

// Both address the battery RAM (128 KiB) by the bus address's low 16 bits.
uint8_t& Shared(uint32_t address) { return Memory.BatteryRAM[address & 0xFFFF]; }

uint32_t ST011ParamsFor(uint8_t command, bool& known)
{
    known = true;
    switch (command)
    {
    case 1: return 128;
    case 2: return 4;
    case 4:
    case 5:
    case 6:
    case 7:
    case 14: return 0;
    default: known = false; return 0;
    }
}

} // namespace

uint8_t Kq7ST011Read(uint32_t address)
{
    const uint32_t a = address & 0xFFFF;
    return a == 1 ? 0xFF : Shared(a);
}

void Kq7ST011Write(uint32_t address, uint8_t byte)
{
    const uint32_t a = address & 0xFFFF;
    if (!ST011Engaged)
    {
        ST011Engaged = 1;
        ST011.AwaitingCommand = 1;
    }
    Shared(a) = byte;
    if (a == 0)
    {
        if (ST011.AwaitingCommand)
        {
            ST011.AwaitingCommand = 0;
            ST011.CurrentCommand = byte;
            ST011.ParamsTaken = 0;
            bool known;
            const uint32_t needed = ST011ParamsFor(byte, known);
            if (known)
                ST011.ParamsNeeded = needed;
            else
                ST011.AwaitingCommand = 1;
        }
        else
        {
            // No command takes more than the buffer holds, and a command completes when it has them all.
            if (ST011.ParamsTaken < kST011ParamBytes)
                ST011.ParamBytes[ST011.ParamsTaken] = byte;
            ST011.ParamsTaken++;
        }
    }
    if (ST011.ParamsNeeded == ST011.ParamsTaken)
    {
        ST011.AwaitingCommand = 1;
        switch (ST011.CurrentCommand)
        {
        case 4:
        case 5:
            Shared(0x12C) = 0;
            Shared(0x12E) = 0;
            break;
        case 14:
            Shared(0x12C) = 0;
            Shared(0x12D) = 0;
            break;
        default:
            break;
        }
    }
}

uint8_t Kq7ST018Read(uint32_t address)
{
    const uint32_t a = address & 0xFFFF;
    if (a == 0x3800)
        return ST018.StatusByte;
    if (a != 0x3804)
        return 0;
    if (ST018.ReplyCount == 0)
        return 0x81;
    const uint8_t reply = ST018.ReplyBytes[ST018.ReplyIndex % kST018Bytes];
    if (++ST018.ReplyIndex >= ST018.ReplyCount)
        ST018.ReplyCount = 0;
    return reply;
}

void Kq7ST018Write(uint8_t byte, uint32_t address)
{
    const uint32_t a = address & 0xFFFF;
    if (!ST018Engaged)
    {
        ST018Engaged = 1;
        ST018.AwaitingCommand = 1;
        ST018.CommandBytes = 0;
    }
    Shared(a) = byte;
    ST018.StatusByte = 0;

    if (a == 0x3802)
    {
        // Bytes past the buffer are counted but not kept.
        if (ST018.ParamsTaken < kST018Bytes)
            ST018.ParamBytes[ST018.ParamsTaken] = byte;
        ST018.ParamsTaken++;
    }
    else if (a == 0x3804 && ST018.AwaitingCommand)
    {
        ST018.CommandWord = ST018.CommandWord << 8 | byte;
        if (ST018.CommandBytes == 2)
        {
            ST018.AwaitingCommand = 0;
            ST018.ParamsTaken = 0;
            ST018.ReplyIndex = 0;
            ST018.CommandBytes = 0;
            ST018.HandshakeCount = 0;
            const uint32_t command = ST018.CommandWord & 0xFFFFFF;
            if (command == 0x00FF00 || command == 0x000100)
                ST018.ParamsNeeded = 0;
            else
                ST018.AwaitingCommand = 1;
        }
        else
            ST018.CommandBytes++;
    }

    if (ST018.ParamsNeeded == ST018.ParamsTaken)
    {
        ST018.AwaitingCommand = 1;
        ST018.ParamsTaken = 0;
        ST018.ReplyIndex = 0;
        if (ST018.CommandWord == 0xFF00 || ST018.CommandWord == 0x0100)
        {
            ST018.AwaitingCommand = 0;
            if (ST018.HandshakeCount == 0)
            {
                ST018.ParamsNeeded = 1;
                ST018.ReplyCount = 2;
                ST018.ReplyBytes[0] = ST018.ReplyBytes[1] = 0x81;
            }
            else
            {
                ST018.ReplyCount = 3;
                ST018.ReplyBytes[2] = 0x81;
            }
            ST018.HandshakeCount++;
            if (ST018.HandshakeCount >= 3)
                ST018.AwaitingCommand = 1;
        }
    }
}
