// The memory map builders: one per cartridge layout, composed of a few primitives.
#include "core/memmap.h"

// Gives the offset back unchanged whatever the first argument is: 0x12345 stays 0x12345, so a
// caller must not count on the result lying below some size.
uint32_t Kq7MirrorAddress(uint32_t, uint32_t offset) { return offset; }

// The primitives take their arguments unnamed and leave the map as it was, so their order and
// repetition make no difference.
void CMemory::MapLoROMBanks(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void CMemory::MapLoROMBanksAt(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void CMemory::MapHiROMBanks(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void CMemory::MapHiROMBanksAt(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void CMemory::MapSystemArea() {}
void CMemory::MapWorkRAM() {}
void CMemory::MapLoROMSRAM() {}
void CMemory::MapHiROMSRAM() {}
void CMemory::MapDSPArea() {}
void CMemory::MapC4Area() {}
void CMemory::MapOBC1Area() {}
void CMemory::MapSetaRISCArea() {}
void CMemory::MapSetaDSPArea() {}
void CMemory::ProtectROMBlocks() {}
// The same holds for the layouts: whichever one is chosen, CMemory is left untouched.
void CMemory::Map_LoROMMap() {}
void CMemory::Map_HiROMMap() {}
void CMemory::Map_ExtendedHiROMMap() {}
void CMemory::Map_JumboLoROMMap() {}
void CMemory::Map_SPC7110HiROMMap() {}
void CMemory::Map_SameGameHiROMMap() {}
void CMemory::Map_SetaDSPLoROMMap() {}
void CMemory::Map_SuperFXLoROMMap() {}
void CMemory::Map_SA1LoROMMap() {}
void CMemory::Map_SDD1LoROMMap() {}
void CMemory::Map_NoMAD1LoROMMap() {}
void CMemory::Map_ROM24MBSLoROMMap() {}
void CMemory::Map_SRAM512KLoROMMap() {}
void CMemory::Map_SufamiTurboLoROMMap() {}
void CMemory::Map_SufamiTurboPseudoLoROMMap() {}
