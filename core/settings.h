// The emulator's record of options and run-time switches.
#pragma once

#include <cstdint>

// Flags are bytes, nonzero meaning on. The port clears the whole record and fills its values when a game
// starts; cartridge set-up writes the chip bytes, the video standard and the frame time.
// SoundMuted and TurboActive are also read by the audio thread: access them through std::atomic_ref.
struct SSettings
{
    // Cartridge chips (cleared and set by CMemory::SetUpAfterLoad)
    uint8_t HasSuperFX;
    uint8_t DSPChipType; // 0 none, 1-4 DSP-1 to DSP-4
    uint8_t HasSA1;
    uint8_t HasC4;
    uint8_t HasSDD1;
    uint8_t HasSPC7110;
    uint8_t HasSPC7110Clock;
    uint8_t HasOBC1;
    uint8_t SetaChip; // 0 none, 1 ST010, 2 ST011, 3 ST018
    uint8_t HasSRTC;
    uint8_t HasBSX;
    uint8_t IsBSXBIOS;
    uint8_t BSXBootBIOS;

    // Controllers that may be attached (stored together as one 32-bit word by the port)
    uint8_t MouseMaster;
    uint8_t SuperScopeMaster;
    uint8_t JustifierMaster;
    uint8_t MultiPlayer5Master;

    // One-shot load overrides, cleared at the end of every set-up
    uint8_t OverrideLoROM;
    uint8_t OverrideHiROM;
    uint8_t OverrideHeader;
    uint8_t OverrideNoHeader;
    uint8_t OverrideInterleave;
    uint8_t OverrideInterleaveGD24;
    uint8_t OverrideInterleave2;
    uint8_t OverrideNoInterleave;
    uint8_t OverridePAL;
    uint8_t OverrideNTSC;

    // Video standard and timing
    uint8_t IsPAL;
    uint32_t PALFrameMicros;
    uint32_t NTSCFrameMicros;
    uint32_t FrameMicros;

    // Sound output
    uint8_t SoundSynchronised;
    uint8_t Sound16Bit;
    uint32_t OutputRate;
    uint32_t InputRate; // 0 is taken as 32000
    uint8_t StereoOutput;
    uint8_t SwapStereo;
    uint8_t SoundMuted;

    // Display
    uint8_t HiResOutput;
    uint8_t TransparencyOn;
    uint8_t HiddenLayers; // a set bit hides BG1-BG4 (bits 0-3) or the sprites (bit 4)
    uint8_t ClipWindowsOff;
    uint8_t ShowFPS;
    uint8_t ShowWatches;
    uint8_t ShowButtons;
    uint8_t ShowMovieFrame;
    uint8_t ShowOnScreenText;
    uint32_t InfoTextFrames;
    uint16_t TextColour; // RGB555

    // Cartridge paths
    uint8_t LoadTwoCarts;
    char CartPathA[1025];
    char CartPathB[1025];

    // Loading and run switches
    uint8_t NoTitleFixes;
    uint8_t GuardVRAMWritesDefault;
    uint8_t GuardVRAMWrites;
    int32_t HBlankTimingOffset;
    uint8_t Paused;
    uint32_t FrameSkip; // 200 means automatic
    uint32_t TurboFrameSkip;
    uint8_t TurboActive;

    // Snapshot, movie, cheat and patch switches
    uint8_t MovieTruncate;
    uint8_t CheckMovieSnapshots;
    uint8_t DumpStreams;
    uint8_t TakeScreenshot;
    uint8_t SnapshotScreenshots;
    uint8_t CheatsEnabled;
    uint8_t SkipPatches;
    uint32_t AutoSaveSeconds;
    uint8_t NoOopsSnapshot;
    uint8_t AllowOppositeDirections;
    uint32_t SeekFrames; // frames an input movie is to run ahead
};

constexpr uint32_t kAutomaticFrameSkip = 200;

extern SSettings Settings;

// The sound generator's rate: InputRate, with 0 taken as 32000.
inline uint32_t Kq7SoundInputRate()
{
    return Settings.InputRate ? Settings.InputRate : 32000;
}
