// The cheat file: read when the cartridge loads, each enabled cheat applied over the bus (chip registers
// included) and again at the end of each frame.
//
// Input: the fitting (byte 0), then the cheat file.
#include <cstdint>
#include <string>
#include <vector>

#include "core/cheats.h"
#include "core/settings.h"
#include "port/port.h"
#include "tests/fuzz/support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    const fuzz::Fitting& fitting = fuzz::FittingAt(in.Byte());
    fuzz::FreshMachine();
    const std::string path = HJRomFileNameWithExtension(".cht");
    if (!fuzz::WriteFile(path, in.Rest()))
        fuzz::Fail("cannot write the cheat file");

    // The load reads the file; the cheats are then switched on as the menu does.
    fuzz::FitCartridge(fitting);
    Settings.CheatsEnabled = 1;
    Kq7BindCheatMemory();
    Kq7ApplyEnabledCheats();
    fuzz::RunFrames(2);
    fuzz::RemoveFile(path);
    return 0;
}
