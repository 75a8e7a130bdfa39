// Compressed S-DD1 streams for tests: one from hand-written code bits, and an encoder of the decoder's context
// model over the published evolution table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/chips/sdd1.h"

namespace sdd1_test
{

// The evolution table: code number, next row after a run of MPS bits only, next row after an LPS.
struct EvolutionRow
{
    uint32_t code, nextAfterMPS, nextAfterLPS;
};
inline constexpr EvolutionRow kPublishedEvolution[33] = {
    {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
    {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
    {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
    {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
    {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
};

// A stream from its header bits (mode and masks) and its code bits, zero-padded by `pad` bytes.
inline std::vector<uint8_t> Stream(uint32_t mode, uint32_t masks, const std::vector<int>& bits, size_t pad = 4)
{
    std::vector<uint8_t> bytes(1 + (bits.size() + 4 + 7) / 8 + pad, 0);
    bytes[0] = static_cast<uint8_t>(mode << 6 | masks << 4);
    for (size_t i = 0; i < bits.size(); i++)
    {
        const size_t at = i + 4; // the code bits start at bit 3 of the first byte
        if (bits[i]) bytes[at / 8] |= static_cast<uint8_t>(0x80 >> (at % 8));
    }
    return bytes;
}

// A test-side encoder of the decoder's context model. It runs the model bit by bit in output order; whenever
// the decoder would read a code of number k, it reserves a slot in the stream, and fills it when that run ends:
// a single 0 for 2^k MPS bits, or 1 and the k bits of rev_k(2^k - 1 - r) for r MPS bits and then the LPS.
class Encoder
{
  public:
    Encoder(uint32_t mode, uint32_t masks)
        : mode_(mode), high_(kHighMasks[masks]), low_(masks == 3 ? 0x003 : 0x001), masks_(masks)
    {
    }

    void Bit(uint32_t plane, uint32_t bit)
    {
        const uint32_t h = history_[plane];
        const uint32_t c = (plane & 1) * 16 + ((h & high_) >> 5) + (h & low_);
        const uint32_t s = state_[c];
        const uint32_t k = kPublishedEvolution[s].code;
        if (!open_[k])
        {
            open_[k] = true;
            slot_[k] = slots_.size();
            run_[k] = 0;
            slots_.emplace_back();
        }
        if (bit == mps_[c])
        {
            if (++run_[k] == (1u << k))
            {
                slots_[slot_[k]] = {0};
                open_[k] = false;
                state_[c] = kPublishedEvolution[s].nextAfterMPS;
            }
        }
        else
        {
            std::vector<int> code{1};
            const uint32_t value = (1u << k) - 1 - run_[k];
            for (uint32_t i = 0; i < k; i++) // rev_k(value), first bit highest: value's bits from bit 0 up
                code.push_back(static_cast<int>(value >> i & 1));
            slots_[slot_[k]] = code;
            open_[k] = false;
            state_[c] = kPublishedEvolution[s].nextAfterLPS;
            if (s < 2) mps_[c] ^= 1;
        }
        history_[plane] = h << 1 | bit;
    }

    // The plane bits of the output bytes, in the decoder's order. `extra` is the byte that completes a last
    // pair the output ends in the middle of (its bits are decoded all the same).
    void Bytes(const std::vector<uint8_t>& out, uint8_t extra)
    {
        if (mode_ == 3)
        {
            for (uint8_t byte : out)
                for (uint32_t plane = 0; plane < 8; plane++)
                    Bit(plane, byte >> plane & 1);
            return;
        }
        for (size_t pair = 0; 2 * pair < out.size(); pair++)
        {
            const uint32_t p = mode_ == 0 ? 0 : mode_ == 1 ? (pair / 8 % 4) * 2 : (pair / 8 % 2) * 2;
            const uint8_t first = out[2 * pair];
            const uint8_t second = 2 * pair + 1 < out.size() ? out[2 * pair + 1] : extra;
            for (int i = 7; i >= 0; i--)
            {
                Bit(p, first >> i & 1);
                Bit(p + 1, second >> i & 1);
            }
        }
    }

    std::vector<uint8_t> Stream() const
    {
        std::vector<int> bits;
        for (const std::vector<int>& slot : slots_)
        {
            if (slot.empty())
                bits.push_back(0); // a run still open at the end
            else
                bits.insert(bits.end(), slot.begin(), slot.end());
        }
        return sdd1_test::Stream(mode_, masks_, bits, 0);
    }

  private:
    static constexpr uint32_t kHighMasks[4] = {0x1C0, 0x180, 0x0C0, 0x180};
    uint32_t mode_, high_, low_, masks_;
    uint8_t state_[32]{};
    uint32_t mps_[32]{};
    uint32_t history_[8]{};
    bool open_[8]{};
    size_t slot_[8]{};
    uint32_t run_[8]{};
    std::vector<std::vector<int>> slots_;
};

} // namespace sdd1_test
