// The front of the DSP chips: bus accesses go to the fitted chip's hooks, and the reset clears every chip's
// state.
#include "core/chips/dsp.h"

#include <cstring>

#include "core/chips/dsp1.h"
#include "core/chips/dsp2.h"
#include "core/chips/dsp3.h"
#include "core/chips/dsp4.h"

SDSPLayout DSPLayout;
uint8_t (*DSPReadHook)(uint16_t address);
void (*DSPWriteHook)(uint8_t byte, uint16_t address);

uint8_t Kq7DSPRead(uint16_t address)
{
    return DSPReadHook(address);
}

void Kq7DSPWrite(uint8_t byte, uint16_t address)
{
    DSPWriteHook(byte, address);
}

void Kq7DSPReset()
{
    Kq7DSP1Reset();
    Kq7DSP2Reset();
    std::memset(&DSP3, 0, sizeof DSP3);
    Kq7DSP3Reset();
    Kq7DSP4Reset();
}
