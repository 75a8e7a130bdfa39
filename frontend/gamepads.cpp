#include "frontend/gamepads.h"

#include <SDL.h>
#include <cstdio>

#include "platform/services/clock.h"
#include "port/run.h"

namespace
{
// The run loop's polling interval: twice a video frame.
constexpr double kPollInterval = 1.0 / 120;
// A stick or trigger counts once past half way, and lets go below 40%, so that a stick held near the
// threshold does not flicker.
constexpr int kAxisPress = 16384;
constexpr int kAxisRelease = 13107;

struct ButtonMap
{
    SDL_GameControllerButton button;
    uint32_t id;
};

constexpr ButtonMap kButtons[] = {
    {SDL_CONTROLLER_BUTTON_A, HJButtonB},     {SDL_CONTROLLER_BUTTON_B, HJButtonA},
    {SDL_CONTROLLER_BUTTON_X, HJButtonY},     {SDL_CONTROLLER_BUTTON_Y, HJButtonX},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, HJButtonL}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, HJButtonR},
    {SDL_CONTROLLER_BUTTON_BACK, HJButtonSelect},    {SDL_CONTROLLER_BUTTON_START, HJButtonStart},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, HJButtonUp},     {SDL_CONTROLLER_BUTTON_DPAD_DOWN, HJButtonDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, HJButtonLeft}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, HJButtonRight},
};

struct AxisMap
{
    SDL_GameControllerAxis axis;
    int sign; // the direction of the axis that presses
    uint32_t id;
};

constexpr AxisMap kAxes[] = {
    {SDL_CONTROLLER_AXIS_LEFTX, -1, HJButtonLeft},     {SDL_CONTROLLER_AXIS_LEFTX, 1, HJButtonRight},
    {SDL_CONTROLLER_AXIS_LEFTY, -1, HJButtonUp},       {SDL_CONTROLLER_AXIS_LEFTY, 1, HJButtonDown},
    {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1, HJButtonL},   {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1, HJButtonR},
};
} // namespace

struct KPGamepadInput::Pad
{
    SDL_GameController* controller = nullptr;
    uint32_t axesHeld = 0; // what the sticks and triggers hold, kept for the release threshold

    ~Pad()
    {
        if (controller)
            SDL_GameControllerClose(controller);
    }

    uint32_t Held()
    {
        uint32_t held = 0;
        for (const ButtonMap& b : kButtons)
            if (SDL_GameControllerGetButton(controller, b.button))
                held |= b.id;
        uint32_t axes = 0;
        for (const AxisMap& a : kAxes)
        {
            const int value = SDL_GameControllerGetAxis(controller, a.axis) * a.sign;
            if (value >= ((axesHeld & a.id) ? kAxisRelease : kAxisPress))
                axes |= a.id;
        }
        axesHeld = axes;
        return held | axes;
    }
};

KPGamepadInput::KPGamepadInput() = default;

KPGamepadInput::~KPGamepadInput() { Stop(); }

bool KPGamepadInput::Start()
{
    if (started_)
        return true;
    // SDL's event loop would take over SIGINT and SIGTERM; the program keeps them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
    {
        std::fprintf(stderr, "Gamepads are not available: %s\n", SDL_GetError());
        return false;
    }
    started_ = true;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        Open(i);
    timer_ = tb::Timer::Scheduled(kPollInterval, true, [this](tb::Timer&) { Poll(); });
    return true;
}

void KPGamepadInput::Stop()
{
    if (!started_)
        return;
    if (timer_)
        timer_->Invalidate();
    timer_.reset();
    Report(0);
    pads_.clear();
    started_ = false;
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void KPGamepadInput::Open(int deviceIndex)
{
    if (!SDL_IsGameController(deviceIndex))
        return;
    SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
    if (!controller)
        return;
    const int32_t instance = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    if (pads_.count(instance))
    {
        SDL_GameControllerClose(controller); // opened twice: SDL counts the references
        return;
    }
    auto pad = std::make_unique<Pad>();
    pad->controller = controller;
    pads_[instance] = std::move(pad);
}

void KPGamepadInput::Close(int32_t instance) { pads_.erase(instance); }

void KPGamepadInput::Poll()
{
    if (!started_)
        return;
    // The queue is drained here (nothing else in the program reads SDL's events); the pads' state is read
    // below, after the pump that came with the first poll of the queue.
    SDL_Event event;
    while (SDL_PollEvent(&event))
    {
        if (event.type == SDL_CONTROLLERDEVICEADDED)
            Open(event.cdevice.which);
        else if (event.type == SDL_CONTROLLERDEVICEREMOVED)
            Close(event.cdevice.which);
    }
    uint32_t held = 0;
    for (auto& [instance, pad] : pads_)
        held |= pad->Held();
    Report(held);
}

void KPGamepadInput::Report(uint32_t held)
{
    for (uint32_t bit = 1; bit <= 0x8000; bit <<= 1)
    {
        if ((held_ & bit) && !(held & bit))
            HJReleaseButton(bit);
        else if (!(held_ & bit) && (held & bit))
            HJPressButton(bit);
    }
    held_ = held;
}
