// Shared set-up of the emulator screen's tests: a private home folder (user defaults, battery RAM), a manual
// run-loop clock, a window, joypad 1 bound as the run entry binds it, and the reading of what the front end
// reported to the controller port.
#pragma once

#include <QApplication>
#include <QTest>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "frontend/emulator_controller.h"
#include "platform/services/clock.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/window.h"
#include "tests/support/image_files.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

namespace screen_test
{

using namespace std::chrono_literals;

// The console's joypad bits (as the controller port holds them) of the front end's button identifiers.
uint16_t PadBit(uint32_t button);

class ScreenTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // Moves the run loop's time on and runs what falls due and what was posted to the main thread.
    void Advance(double seconds);
    // Runs the main thread's queue until the condition holds (real time); false after the timeout.
    bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kEventWait);

    // Joypad 1 as the controller port holds it once the queued presses and releases are taken in (no game
    // may be running: the test stands in for the emulation thread).
    uint16_t Joypad();

    // A copy of a LoROM test cartridge whose header declares 8 KiB of battery RAM.
    std::string BatteryCartridge(const std::string& source, const std::string& name);
    // The battery RAM of the cartridge of that file name (its image's, HJImageName).
    std::string SramFile(const std::string& base) const
    {
        return ImageFileIn(home.Path() + "/data/SRAM", base, ".srm");
    }

    // The alert now shown (the last one), or null.
    static std::shared_ptr<tb::AlertView> ShownAlert();

    TempHome home;
    tb::ManualClock clock;
    std::shared_ptr<tb::Window> window;
};

} // namespace screen_test
