// The stream logger: a diagnostic aid that, while Settings.DumpStreams is on, opens a fresh numbered pair of
// raw video and audio stream files ("videostream%d.dat", "audiostream%d.dat") at every machine reset, in the
// log folder of the port. Nothing writes frames or samples into them yet.
#pragma once

#include <cstdint>
#include <cstdio>

struct SStreamLogger
{
    uint32_t FrameCount; // frames logged since the files were opened
    uint32_t FileNumber; // the number of the next pair
    FILE* VideoFile;
    FILE* AudioFile;
};

extern SStreamLogger StreamLogger;

// Called by the power-on reset: when stream dumping is on, closes the open pair and opens the next one.
void Kq7ResetStreamLogger();
// Closes both files, if open, and forgets them.
void Kq7CloseStreamLogger();
