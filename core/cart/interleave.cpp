// The converters from interleaved image layouts to the plain one, in place.
#include <cstring>
#include <memory>
#include <vector>

#include "core/cart/image.h"
#include "core/cart/memmap.h"
#include "core/settings.h"

namespace
{

constexpr uint32_t kPageSize = 0x8000;  // the unit of the de-interleave
constexpr uint32_t kBankSize = 0x10000; // the unit of the GD24 reorder

// Puts into each unit j < table.size() of data the unit that table[j] names, in place, with one unit of
// scratch; table entries may name units beyond the table (those units receive what they displace).
void ReorderUnits(uint8_t* data, uint32_t unit, std::vector<uint32_t>& table, uint8_t* scratch)
{
    const size_t count = table.size();
    for (size_t j = 0; j < count; j++)
    {
        size_t k = j;
        while (k < count && table[k] != j)
            k++;
        const uint32_t from = table[j];
        if (from != j)
        {
            std::memcpy(scratch, data + size_t(j) * unit, unit);
            std::memcpy(data + size_t(j) * unit, data + size_t(from) * unit, unit);
            std::memcpy(data + size_t(from) * unit, scratch, unit);
        }
        // The unit that was at j, which output k still wants, now lies where the unit j wanted was.
        if (k < count)
            table[k] = from;
        table[j] = static_cast<uint32_t>(j);
    }
}

} // namespace

void Kq7Deinterleave(uint32_t size, uint8_t* data)
{
    Settings.TextColour = 0x03E0;
    const uint32_t n = size / kBankSize;
    if (n == 0)
        return;
    std::unique_ptr<uint8_t[]> scratch = Kq7Scratch(kPageSize);
    if (!scratch)
        return;
    std::vector<uint32_t> table(2 * n);
    for (uint32_t i = 0; i < n; i++)
    {
        table[2 * i] = n + i;
        table[2 * i + 1] = i;
    }
    ReorderUnits(data, kPageSize, table, scratch.get());
}

void Kq7ReorderGD24(uint32_t size, uint8_t* data)
{
    const uint32_t n = size / kBankSize;
    uint32_t p = 0;
    for (uint32_t c = 64; c >= 1; c >>= 1)
        if (c < n)
        {
            p = c;
            break;
        }
    if (p == 0)
        return;
    std::unique_ptr<uint8_t[]> scratch = Kq7Scratch(kBankSize);
    if (!scratch)
        return;
    std::vector<uint32_t> table(2 * p);
    for (uint32_t j = 0; j < table.size(); j++)
        table[j] = (j & 0xF0) | ((j & 3) << 2) | ((j >> 2) & 3);
    ReorderUnits(data, kBankSize, table, scratch.get());
}

void Kq7ConvertInterleave2(uint8_t* data)
{
    constexpr uint32_t piece = 0x80000;
    std::unique_ptr<uint8_t[]> scratch = Kq7Scratch(piece);
    if (!scratch)
        return;
    std::memcpy(scratch.get(), data + 0x180000, piece);
    std::memmove(data + 0x180000, data + 0x200000, 2 * piece);
    std::memcpy(data + 0x280000, scratch.get(), piece);
    Kq7Deinterleave(0x300000, data);
}
