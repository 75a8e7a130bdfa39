// A machine with a DSP chip fitted, with sound, whose snapshots are handled as uncompressed bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "core/apu/glue.h"
#include "core/chips/dsp.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "tests/support/capture.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/snapshot_bytes.h"
#include "tests/support/temp_home.h"

namespace dsp_snapshot_test
{

class DSPSnapshotMachine : public machine_test::Machine
{
  protected:
    TempHome home;

    void SetUp() override
    {
        ASSERT_EQ(Kq7CreateAPU(), 1);
        {
            CaptureOutput quiet;
            Kq7OpenSoundOutput(2132, 0);
        }
        Machine::SetUp();
        Kq7ResetOopsTimer();
    }

    void TearDown() override
    {
        DSPReadHook = nullptr;
        DSPWriteHook = nullptr;
        DSPLayout = {};
        ClearChip();
        Kq7ResetOopsTimer();
        Machine::TearDown();
        Kq7DestroyAPU();
    }

    // Leaves the chip's record as the next test expects it, after the hooks are gone.
    virtual void ClearChip() = 0;

    static void Fit(uint8_t type, SDSPLayout layout, uint8_t (*read)(uint16_t), void (*write)(uint8_t, uint16_t))
    {
        Settings.DSPChipType = type;
        DSPLayout = layout;
        DSPReadHook = read;
        DSPWriteHook = write;
        Kq7DSPReset();
    }

    std::string Save() { return snapshot_bytes::Save(home.Path() + "/save.frz"); }

    int Load(const std::string& bytes) { return snapshot_bytes::Load(home.Path() + "/load.frz", bytes); }

    // Where the payload after the block header starts in a snapshot's bytes; npos without that block.
    static size_t PayloadAfter(const std::string& bytes, const char* header)
    {
        const size_t at = bytes.find(header);
        return at == std::string::npos ? at : at + kSnapshotBlockHeaderBytes;
    }

    static void PutBig(std::string& bytes, size_t at, uint32_t value, int width)
    {
        for (int i = 0; i < width; i++)
            bytes[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * (width - 1 - i)));
    }
    static void PutBig32(std::string& bytes, size_t at, uint32_t value) { PutBig(bytes, at, value, 4); }
};

} // namespace dsp_snapshot_test
