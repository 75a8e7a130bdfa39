/*
 * Puts the process-wide state an emulator screen uses into a known condition before a test and
 * takes it back afterwards: stored defaults, the main run loop's clock, the application object,
 * the joypad state with its button queue, and the pause flag. In between, a test moves the manual
 * clock with Advance, or waits in real time with PumpUntil for the emulation thread.
 * BatteryCartridge writes altered ROM images into the private home folder and carries the header's
 * checksum pair along with the change.
 */
#include "tests/frontend/screen_fixture.h"

#include <thread>

#include "core/button_queue.h"
#include "core/controls.h"
#include "platform/services/dispatch.h"
#include "platform/services/user_defaults.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "port/run.h"
#include "tests/support/testdata.h"

namespace screen_test
{

uint16_t PadBit(uint32_t button)
{
    // Takes a single identifier; an unknown one gives 0, no bit at all.
    switch (button)
    {
    case HJButtonUp:
        return kPadUp;
    case HJButtonLeft:
        return kPadLeft;
    case HJButtonDown:
        return kPadDown;
    case HJButtonRight:
        return kPadRight;
    case HJButtonStart:
        return kPadStart;
    case HJButtonSelect:
        return kPadSelect;
    case HJButtonL:
        return kPadL;
    case HJButtonR:
        return kPadR;
    case HJButtonA:
        return kPadA;
    case HJButtonB:
        return kPadB;
    case HJButtonX:
        return kPadX;
    case HJButtonY:
        return kPadY;
    default:
        return 0;
    }
}

void ScreenTest::SetUp()
{
    tb::UserDefaults::ResetStandard();
    tb::RunLoop::Main().SetClock(&clock);
    tb::Application::Shared().SetIdiom(tb::InterfaceIdiom::Pad);
    tb::Application::Shared().SetQuitHandler([] {});
    tb::Application::Shared().SetActive(true);
    Kq7ClearControlMap();
    HJBindJoypad1();
    Kq7ClearButtonQueue();
    Kq7SetJoypadState(0, 0);
    window = tb::Make<tb::Window>(tb::Rect(0, 0, 1024, 768));
}

void ScreenTest::TearDown()
{
    for (auto& p : tb::ModalPanel::Shown())
        p->DismissWithClickedButtonIndex(-1, false);
    // The window and the manual clock must still exist here, as the dismissals may have left work
    // that is posted or timed.
    Advance(1);
    window.reset();
    tb::DrainMainQueue();
    // The run loop was given the address of a member, which dies with the fixture.
    tb::RunLoop::Main().SetClock(nullptr);
    tb::Application::Shared().SetQuitHandler({});
    tb::Application::Shared().SetIdiom(tb::InterfaceIdiom::Pad);
    tb::UserDefaults::ResetStandard();
    HJSetPaused(0);
    Kq7ClearButtonQueue();
}

void ScreenTest::Advance(double seconds)
{
    // Work already posted runs before the time moves, so delays it starts count from the old time;
    // the second drain runs what the step itself posted.
    tb::DrainMainQueue();
    clock.Advance(seconds);
    tb::DrainMainQueue();
}

bool ScreenTest::PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    return WaitUntil(condition, timeout, [] {
        tb::DrainMainQueue();
        std::this_thread::sleep_for(1ms);
    });
}

std::shared_ptr<tb::AlertView> ScreenTest::ShownAlert()
{
    std::shared_ptr<tb::AlertView> alert;
    for (auto& panel : tb::ModalPanel::Shown())
        if (auto a = std::dynamic_pointer_cast<tb::AlertView>(panel))
            alert = a;
    return alert;
}

uint16_t ScreenTest::Joypad()
{
    Kq7DrainButtonQueue();
    return Kq7GetJoypadState(0);
}

std::string ScreenTest::BatteryCartridge(const std::string& source, const std::string& name)
{
    std::string image = ReadWholeFile(TestDataPath(source));
    EXPECT_EQ(image.size(), 0x40000u);
    // Chipset: ROM, RAM and battery; RAM size code 3 (8 KiB); the checksum pair follows the change.
    const std::pair<uint32_t, uint8_t> bytes[] = {{0x7FD6, 0x02}, {0x7FD8, 0x03}};
    int delta = 0;
    for (const auto& [at, value] : bytes)
    {
        delta += value - uint8_t(image[at]);
        image[at] = char(value);
    }
    // Lowering the complement by what the checksum gains keeps their sum. With both bytes 0
    // before, delta is 2 + 3 = 5: a checksum of 0x1234 becomes 0x1239 and its complement 0xEDCB
    // becomes 0xEDC6.
    const uint16_t complement = uint16_t((uint8_t(image[0x7FDC]) | uint8_t(image[0x7FDD]) << 8) - delta);
    const uint16_t checksum = uint16_t((uint8_t(image[0x7FDE]) | uint8_t(image[0x7FDF]) << 8) + delta);
    image[0x7FDC] = char(complement & 0xFF);
    image[0x7FDD] = char(complement >> 8);
    image[0x7FDE] = char(checksum & 0xFF);
    image[0x7FDF] = char(checksum >> 8);
    return home.WriteFile("roms/" + name, image);
}

} // namespace screen_test
