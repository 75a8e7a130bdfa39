// Byte-order helpers of the sound unit.
// The sound unit's data (sound RAM words, the state stream, ".spc" images) is little-endian.
#pragma once

#include <bit>
#include <cstdint>

#include "core/kq7assert.h"

static_assert(std::endian::native == std::endian::little, "the sound unit needs a little-endian host");

// Checks at run time that the host stores integers least significant byte first.
inline void vellum_verify_byte_order()
{
    int i = 1;
    KQ7_ASSERT(*(volatile char*) &i != 0);
}

// Unsigned 16-bit little-endian value at p.
inline unsigned vellum_get_le16(const void* p)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return unsigned(b[0]) | unsigned(b[1]) << 8;
}

// Signed 16-bit little-endian value at p.
inline int vellum_get_le16s(const void* p) { return int16_t(vellum_get_le16(p)); }

// Stores the low 16 bits of n at p, least significant byte first.
inline void vellum_set_le16(void* p, unsigned n)
{
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(n);
    b[1] = uint8_t(n >> 8);
}

inline uint32_t vellum_get_le32(const void* p)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

inline void vellum_set_le32(void* p, uint32_t n)
{
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(n);
    b[1] = uint8_t(n >> 8);
    b[2] = uint8_t(n >> 16);
    b[3] = uint8_t(n >> 24);
}
