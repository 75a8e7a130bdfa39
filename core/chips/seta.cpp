// The SetaDSP bus entry points: the fitted chip's hooks, in their own argument order.
#include "core/chips/seta.h"

#include "core/cpu.h"

uint8_t (*SetaDSPReadHook)(uint32_t address);
void (*SetaDSPWriteHook)(uint32_t address, uint8_t byte);

uint8_t Kq7SetaDSPRead(uint32_t address)
{
    return SetaDSPReadHook ? SetaDSPReadHook(address) : OpenBus;
}

void Kq7SetaDSPWrite(uint8_t byte, uint32_t address)
{
    if (SetaDSPWriteHook)
        SetaDSPWriteHook(address, byte);
}
