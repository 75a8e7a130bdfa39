// The port hooks and the services of other units that the frame driver calls, wrapped at link time (see
// tests.cmake) so that a test can see which were called in what order. Every wrapper passes the call on to
// the real function, except the port hooks this records in place of (their real ones are stand-ins).
#pragma once

#include <string>
#include <vector>

struct FrameHookLog
{
    bool recording = false;        // log the calls
    std::vector<std::string> calls; // "prepare", "finished 256x224", "field 256x448", "palette", "screenshot 256x224",
                                    // "autosave", "controls", "cheats", "pass 0 0-223" (screen, first-last line)
    int prepareResult = 1;          // what HJPrepareFrame answers
    bool movieActive = false;       // what Kq7IsMovieActive answers
    unsigned colourZeroInHook = 0;  // CGRAM colour 0 as HJApplyPalette saw it; the hook then overwrites it

    void Start()
    {
        *this = FrameHookLog{};
        recording = true;
    }
};

extern FrameHookLog Hooks;
