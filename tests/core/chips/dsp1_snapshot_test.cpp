// Which decoded DSP-1 snapshot blocks are acceptable: every index and count inside its buffer, and a protocol
// state the chip can be in.
#include <cstdint>

#include <gtest/gtest.h>

#include "core/chips/dsp1.h"

namespace dsp1_test
{
namespace
{

TEST(DSP1Snapshot, IndexesAndCountsMustStayInsideTheirBuffers)
{
    const struct
    {
        const char* what;
        uint8_t waiting, command;
        uint32_t inIndex, inCount, outIndex, outCount;
        bool accepted;
    } cases[] = {
        {"reset", 1, 0x00, 0, 0, 0, 0, true},
        {"parameters to the end", 0, 0x02, 500, 12, 0, 0, true},
        {"every parameter byte written", 1, 0x02, 512, 0, 0, 0, true},
        {"results to the end", 1, 0x0A, 0, 0, 504, 8, true},
        {"dump to the end", 1, 0x1F, 0, 0, 2040, 8, true},
        {"dump read whole", 1, 0x1F, 0, 0, 2048, 0, true},
        {"parameter index past the buffer", 1, 0x00, 600, 0, 0, 0, false},
        {"parameters past the buffer", 0, 0x02, 510, 4, 0, 0, false},
        {"results past the buffer", 1, 0x00, 0, 0, 500, 13, false},
        {"results of a dump index past the buffer", 1, 0x00, 0, 0, 1000, 0, false},
        {"dump past the ROM", 1, 0x1F, 0, 0, 2040, 9, false},
        {"parameter count wrapping to fit", 0, 0x02, 2, 0xFFFFFFFFu, 0, 0, false},
        {"result index wrapping to fit", 1, 0x00, 0, 0, 0xFFFFFF00u, 0x100, false},
        {"owed no parameters yet not waiting", 0, 0x00, 4, 0, 0, 0, false},
        {"waiting neither 0 nor 1", 2, 0x00, 0, 4, 0, 0, false},
        {"an alias of the dump held as the command", 1, 0x17, 0, 0, 0, 2, false},
        {"an alias of the raster command held", 1, 0x3A, 0, 0, 0, 8, false},
        {"a byte of 0x40 or more as the command", 1, 0x40, 0, 0, 0, 0, true},
    };
    for (const auto& c : cases)
    {
        SDSP1 d{};
        d.waiting4command = c.waiting;
        d.command = c.command;
        d.in_index = c.inIndex;
        d.in_count = c.inCount;
        d.out_index = c.outIndex;
        d.out_count = c.outCount;
        EXPECT_EQ(Kq7DSP1SnapshotValid(d), c.accepted) << c.what;
    }
}

} // namespace
} // namespace dsp1_test
