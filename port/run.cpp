// The run entry's preparation of the core for a game.
#include "port/port.h"

#include <cstring>

#include "core/cpu.h"
#include "core/settings.h"

void HJPrepareSettings(uint32_t frameSkip)
{
    std::memset(&Settings, 0, sizeof Settings);
    Settings.MouseMaster = Settings.SuperScopeMaster = Settings.JustifierMaster = Settings.MultiPlayer5Master = 1;
    Settings.PALFrameMicros = 20000;
    Settings.NTSCFrameMicros = 16667;
    Settings.SoundSynchronised = 0;
    Settings.Sound16Bit = 1;
    Settings.OutputRate = 32000;
    Settings.InputRate = 32000;
    Settings.StereoOutput = 1;
    Settings.HiResOutput = 1;
    Settings.TransparencyOn = 1;
    Settings.ShowOnScreenText = 1;
    Settings.InfoTextFrames = 120;
    Settings.GuardVRAMWritesDefault = 1;
    Settings.HBlankTimingOffset = 100;
    Settings.FrameSkip = frameSkip;
    Settings.TurboFrameSkip = 15;
    Settings.CheckMovieSnapshots = 1;
    Settings.SnapshotScreenshots = 1;
    CPU.Flags = 0;
}
