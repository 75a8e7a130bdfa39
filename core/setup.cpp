// Set-up after load: header facts, chips, map choice, checksum, video standard and per-title fixes.
#include "core/memmap.h"

#include <zlib.h>

STitleFixFlags TitleFixFlags;

uint32_t Kq7CRC32(const uint8_t* data, uint32_t size)
{
    if (size == 0)
        return 0;
    return static_cast<uint32_t>(crc32(0L, data, size));
}

void CMemory::SetUpAfterLoad() {}
void CMemory::ParseHeader(const uint8_t*) {}
void CMemory::ComputeChecksum() {}
uint16_t CMemory::MirroredChecksum(const uint8_t*, uint32_t&, uint32_t) { return 0; }
void CMemory::ApplyTitleFixes() {}
const char* CMemory::DescribeSize() { return ""; }
const char* CMemory::DescribeContents() { return ""; }
const char* CMemory::DescribeSRAMSize() { return ""; }
