// The emulator screen's touch controls. A button view reports one joypad button while a touch (or the mouse)
// holds it; the direction pad turns the position of its touch into one direction or a diagonal. Both report
// through the port's HJPressButton / HJReleaseButton, and only changes: a button pressed by the control is
// released by it when its touch ends or is cancelled, and moves report nothing new.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/controls.h"

// The control images of the bundle (images/NAME.png and NAME@2x.png), by their look.
namespace kp
{
inline constexpr const char* kPillImage = "pill";                    // 44 x 24: Start, Select, the menu button
inline constexpr const char* kDarkRoundImage = "dark-round";         // 50 x 50: A, B
inline constexpr const char* kLightRoundImage = "light-round";       // 50 x 50: X, Y
inline constexpr const char* kRoundedSquareImage = "rounded-square"; // 50 x 50: L, R
inline constexpr const char* kDirectionPadImage = "dpad";            // 150 x 150: the D-pad
} // namespace kp

class KPButtonView : public tb::ImageView
{
  public:
    explicit KPButtonView(tb::Rect frame = {});
    ~KPButtonView() override;

    // The joypad button (an HJButtonId) this view reports.
    uint32_t Button() const { return button_; }
    void SetButton(uint32_t button);
    // The label filling the view (its text, colours and font are the screen's).
    const std::shared_ptr<tb::Label>& GetLabel() const { return label_; }
    bool IsPressed() const { return pressed_; }

    void TouchesBegan(const tb::TouchSet& touches, tb::TouchEvent& event) override;
    void TouchesMoved(const tb::TouchSet& touches, tb::TouchEvent& event) override;
    void TouchesEnded(const tb::TouchSet& touches, tb::TouchEvent& event) override;
    void TouchesCancelled(const tb::TouchSet& touches, tb::TouchEvent& event) override;

  private:
    void HandleTouches(const tb::TouchSet& touches);
    void SetPressed(bool pressed);

    uint32_t button_ = 0;
    std::shared_ptr<tb::Label> label_;
    bool pressed_ = false;
};

class KPDPadView : public tb::ImageView
{
  public:
    explicit KPDPadView(tb::Rect frame = {});
    ~KPDPadView() override;

    // The directions (HJButtonId bits, Up 0x0001, Left 0x0004, Down 0x0010, Right 0x0040) a touch at a point in
    // the pad's own coordinates presses. The pad is three cells of 50 points each way: the corner cells give a
    // diagonal, the edge cells one direction, and the centre cell the direction the point leans to most.
    static uint32_t DirectionsAt(tb::Point location);
    // The directions held now.
    uint32_t Pressed() const { return pressed_; }

    void TouchesBegan(const tb::TouchSet& touches, tb::TouchEvent& event) override;
    void TouchesMoved(const tb::TouchSet& touches, tb::TouchEvent& event) override;
    void TouchesEnded(const tb::TouchSet& touches, tb::TouchEvent& event) override;
    void TouchesCancelled(const tb::TouchSet& touches, tb::TouchEvent& event) override;

  private:
    void HandleTouches(const tb::TouchSet& touches);
    void Report(uint32_t directions);

    uint32_t pressed_ = 0;
};
