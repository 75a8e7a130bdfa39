// Gamepads into joypad 1, through SDL2's game-controller interface. Every attached game controller counts;
// buttons are taken by position, so the pad's bottom, right, left and top face buttons are the console's B,
// A, Y and X. The shoulder buttons and the triggers are L and R, Back is Select, Start is Start, and the
// D-pad and the left stick (past half way) are the directions. While started, the input polls the pads at
// the run loop's pace and reports the changes of their combined state through HJPressButton and
// HJReleaseButton; stopping (or a pad going away) releases what they held.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

namespace tb
{
class Timer;
}

class KPGamepadInput
{
  public:
    KPGamepadInput();
    ~KPGamepadInput();
    KPGamepadInput(const KPGamepadInput&) = delete;
    KPGamepadInput& operator=(const KPGamepadInput&) = delete;

    // Opens SDL's game-controller interface and the pads attached now, then polls. False when SDL cannot
    // open it (the screen then simply has no gamepads).
    bool Start();
    void Stop();
    bool IsStarted() const { return started_; }

    // Takes in what the pads did since the last poll (the timer calls it; tests may too).
    void Poll();
    // The joypad buttons (HJButtonId bits) the pads hold together.
    uint32_t Held() const { return held_; }
    size_t PadCount() const { return pads_.size(); }

  private:
    struct Pad;
    void Open(int deviceIndex);
    void Close(int32_t instance);
    void Report(uint32_t held);

    bool started_ = false;
    uint32_t held_ = 0;
    std::map<int32_t, std::unique_ptr<Pad>> pads_; // by SDL instance id
    std::shared_ptr<tb::Timer> timer_;
};
