// A test-side encoder for the SPC7110 decompressor's mode 1, written from the decoding rules with nothing of
// the decoder's code: the published evolution table, the pixel model (neighbours, recency and rank orders,
// contexts) and an arithmetic coder that keeps the low end of the code interval as bits, so that a carry can
// run back into bits already placed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace spc7110_test
{

// The evolution table: probability, next row after an LPS, next row after an MPS that renormalised, and
// whether an LPS toggles the context's invert flag.
struct EvolutionRow
{
    int p, nextLPS, nextMPS, toggle;
};
inline constexpr EvolutionRow kPublishedEvolution[53] = {
    {90, 1, 1, 1},   {37, 6, 2, 0},   {17, 8, 3, 0},   {8, 10, 4, 0},   {3, 12, 5, 0},   {1, 15, 5, 0},
    {90, 7, 7, 1},   {63, 19, 8, 0},  {44, 21, 9, 0},  {32, 22, 10, 0}, {23, 23, 11, 0}, {17, 25, 12, 0},
    {12, 26, 13, 0}, {9, 28, 14, 0},  {7, 29, 15, 0},  {5, 31, 16, 0},  {4, 32, 17, 0},  {3, 34, 18, 0},
    {2, 35, 5, 0},   {90, 20, 20, 1}, {72, 39, 21, 0}, {58, 40, 22, 0}, {46, 42, 23, 0}, {38, 44, 24, 0},
    {31, 45, 25, 0}, {25, 46, 26, 0}, {21, 25, 27, 0}, {17, 26, 28, 0}, {14, 26, 29, 0}, {11, 27, 30, 0},
    {9, 28, 31, 0},  {8, 29, 32, 0},  {7, 30, 33, 0},  {5, 31, 34, 0},  {4, 33, 35, 0},  {4, 33, 36, 0},
    {3, 34, 37, 0},  {2, 35, 38, 0},  {2, 36, 5, 0},   {88, 39, 40, 1}, {77, 47, 41, 0}, {67, 48, 42, 0},
    {59, 49, 43, 0}, {52, 50, 44, 0}, {46, 51, 45, 0}, {41, 44, 46, 0}, {37, 45, 24, 0}, {86, 47, 48, 1},
    {79, 47, 49, 0}, {71, 48, 50, 0}, {65, 49, 51, 0}, {60, 50, 52, 0}, {55, 51, 43, 0},
};

// Mode 2's context successors after a 0 and after a 1, rows 0-14 (the rows consulted).
inline constexpr int kPublishedSuccessor[15][2] = {{1, 2},   {3, 8},   {13, 14}, {15, 16}, {17, 18},
                                                   {19, 20}, {21, 22}, {23, 24}, {25, 26}, {25, 26},
                                                   {25, 26}, {25, 26}, {25, 26}, {27, 28}, {29, 30}};

// Decoding keeps the code's offset from the interval's low end, value, within [0, range]: an MPS keeps the
// lower range - p + 1 values, an LPS the upper p, and each shift doubles the interval and takes in one more
// code bit. The encoder moves the low end instead; the stream is the final low end.
class Mode1Encoder
{
  public:
    // The pixels of one row of eight, first pixel first, each 0-3.
    void Row(const int (&pixels)[8])
    {
        for (int v : pixels)
            Pixel(v);
    }

    int classes[5] = {}; // pixels encoded in each neighbourhood class

    std::vector<uint8_t> Stream() const
    {
        std::vector<uint8_t> bytes((bits_.size() + 7) / 8 + 8, 0);
        for (size_t i = 0; i < bits_.size(); i++)
            if (bits_[i])
                bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        return bytes;
    }

  private:
    // Moves value to the front of order; the entries before its old place shift back by one.
    static void ToFront(int (&order)[4], int value)
    {
        int at = 0;
        while (order[at] != value)
            at++;
        for (; at > 0; at--)
            order[at] = order[at - 1];
        order[0] = value;
    }

    void Pixel(int value)
    {
        const int a = (history_ >> 2) & 3, b = (history_ >> 14) & 3, c = (history_ >> 16) & 3;
        int n;
        if (a == b && b == c)
            n = 0;
        else if (a == b)
            n = 1;
        else if (b == c)
            n = 2;
        else if (a == c)
            n = 3;
        else
            n = 4;
        classes[n]++;
        ToFront(recent_, a);
        int rank[4] = {recent_[0], recent_[1], recent_[2], recent_[3]};
        ToFront(rank, c);
        ToFront(rank, b);
        ToFront(rank, a);
        int s = 0;
        while (rank[s] != value)
            s++;
        Decide(n, s >> 1);
        Decide(5 + 2 * n + (s >> 1), s & 1);
        history_ = history_ << 2 | static_cast<uint32_t>(value);
    }

    void Decide(int context, int symbol)
    {
        Context& ctx = contexts_[context];
        const EvolutionRow& row = kPublishedEvolution[ctx.row];
        const int lps = symbol ^ ctx.invert;
        if (lps)
        {
            AddToLow(range_ - row.p + 1);
            range_ = row.p - 1;
        }
        else
            range_ -= row.p;
        bool shifted = false;
        while (range_ <= 0x7E)
        {
            range_ = range_ * 2 + 1;
            window_++;
            shifted = true;
        }
        if (lps)
        {
            ctx.invert ^= row.toggle;
            ctx.row = row.nextLPS;
        }
        else if (shifted)
            ctx.row = row.nextMPS;
    }

    // Adds v to the eight bits of the low end under the window, carrying into the bits before it.
    void AddToLow(int v)
    {
        if (bits_.size() < window_ + 8)
            bits_.resize(window_ + 8, 0);
        int carry = 0;
        for (size_t k = 0; k < 8; k++)
        {
            const size_t i = window_ + 7 - k;
            const int sum = bits_[i] + ((v >> k) & 1) + carry;
            bits_[i] = static_cast<uint8_t>(sum & 1);
            carry = sum >> 1;
        }
        for (size_t i = window_; carry && i-- > 0;)
        {
            const int sum = bits_[i] + carry;
            bits_[i] = static_cast<uint8_t>(sum & 1);
            carry = sum >> 1;
        }
        EXPECT_EQ(carry, 0) << "the interval left the code space";
    }

    struct Context
    {
        int row = 0, invert = 0;
    };
    Context contexts_[32];
    int range_ = 0xFF;
    size_t window_ = 0;         // code bit under the top of the decoder's 8-bit value
    std::vector<uint8_t> bits_; // the low end, one bit an entry, first bit first
    uint32_t history_ = 0;      // pixels, newest in bits 1-0
    int recent_[4] = {0, 1, 2, 3};
};

} // namespace spc7110_test
