#include "core/sram.h"

#include <cstdio>

#include "core/atomic_file.h"
#include "core/memmap.h"

SMultiCart MultiCart;

// Placeholder until the battery-RAM unit lands: the whole battery RAM the mask covers, as it is.
int CMemory::LoadBatteryRAM(const std::string& path)
{
    if (!SRAMMask || !BatteryRAM)
        return 0;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    size_t size = SRAMMask + 1 > kBatteryRAMSize ? kBatteryRAMSize : SRAMMask + 1;
    size_t n = std::fread(BatteryRAM, 1, size, f);
    std::fclose(f);
    return n > 0 ? 1 : 0;
}

int CMemory::SaveBatteryRAM(const std::string& path)
{
    if (!SRAMMask || !BatteryRAM)
        return 0;
    size_t size = SRAMMask + 1 > kBatteryRAMSize ? kBatteryRAMSize : SRAMMask + 1;
    return Kq7WriteFileAtomically(path, BatteryRAM, size) ? 1 : 0;
}
