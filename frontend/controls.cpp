/*
 * Turns touches into joypad button presses, for a single button and for the direction pad. Each
 * touch event goes through HandleTouches, which asks Holds whether the touch is still down and
 * passes the wanted state to SetPressed or Report. Those two compare it with the stored pressed_
 * and tell the port only the difference, so pressed_ must change together with the reports or a
 * button would stay down in the game.
 */
#include "frontend/controls.h"

#include <cmath>

#include "port/run.h"

namespace
{
// The touch a control follows: any one of the set (a control follows a single touch).
const tb::Touch* AnyTouch(const tb::TouchSet& touches) { return touches.empty() ? nullptr : &touches.front(); }

bool Holds(const tb::Touch* touch)
{
    return touch && touch->phase != tb::TouchPhase::Ended && touch->phase != tb::TouchPhase::Cancelled;
}
} // namespace

// ---- KPButtonView ----

KPButtonView::KPButtonView(tb::Rect frame) : tb::ImageView(frame)
{
    SetUserInteractionEnabled(true);
    SetContentMode(tb::ContentMode::Center);
    label_ = tb::Make<tb::Label>(Bounds());
    label_->SetAutoresizingMask(tb::FlexibleWidth | tb::FlexibleHeight);
    label_->SetBackgroundColor(tb::Color::Clear());
    label_->SetOpaque(false);
    label_->SetTextAlignment(tb::TextAlignment::Center);
    // Touches on the label are the button's.
    label_->SetUserInteractionEnabled(false);
    AddSubview(label_);
}

KPButtonView::~KPButtonView() { SetPressed(false); }

// A touch that stays down over the change presses the new button at its next move event, since
// pressed_ is false again by then.
void KPButtonView::SetButton(uint32_t button)
{
    if (button == button_)
        return;
    // A held button is let go under its old identity.
    SetPressed(false);
    button_ = button;
}

void KPButtonView::SetPressed(bool pressed)
{
    if (pressed == pressed_)
        return;
    pressed_ = pressed;
    // With no button set the touch is remembered but not reported, as there is nothing to press.
    if (button_ == 0)
        return;
    if (pressed)
        HJPressButton(button_);
    else
        HJReleaseButton(button_);
}

void KPButtonView::HandleTouches(const tb::TouchSet& touches) { SetPressed(Holds(AnyTouch(touches))); }

void KPButtonView::TouchesBegan(const tb::TouchSet& touches, tb::TouchEvent&) { HandleTouches(touches); }
void KPButtonView::TouchesMoved(const tb::TouchSet& touches, tb::TouchEvent&) { HandleTouches(touches); }
void KPButtonView::TouchesEnded(const tb::TouchSet& touches, tb::TouchEvent&) { HandleTouches(touches); }
void KPButtonView::TouchesCancelled(const tb::TouchSet& touches, tb::TouchEvent&) { HandleTouches(touches); }

// ---- KPDPadView ----

KPDPadView::KPDPadView(tb::Rect frame) : tb::ImageView(frame)
{
    SetUserInteractionEnabled(true);
    SetImage(tb::Image::Named(kp::kDirectionPadImage));
    SetContentMode(tb::ContentMode::Center);
}

KPDPadView::~KPDPadView() { Report(0); }

uint32_t KPDPadView::DirectionsAt(tb::Point p)
{
    const float x = p.x, y = p.y;
    // There is no bounds check: a touch that slid off the pad still counts, x = -20 as the left
    // column and y = 170 as the bottom row.
    if (x < 50 || x >= 100)
    {
        const uint32_t side = x < 50 ? HJButtonLeft : HJButtonRight;
        if (y < 50)
            return HJButtonUp | side;
        if (y < 100)
            return side;
        return HJButtonDown | side;
    }
    if (y < 50)
        return HJButtonUp;
    // A y of exactly 100 goes on to the centre rule, where dy = 25 is matched or beaten by no dx
    // but -25, a tie, so the result is still Down.
    if (y > 100)
        return HJButtonDown;
    // The centre cell: the axis the point is further off the middle along wins; a tie goes to the vertical.
    const float dx = std::trunc(x - 75), dy = std::trunc(y - 75);
    // At (60, 80) dx is -15 and dy is 5, so Left wins; the exact middle is a tie of zeros and
    // gives Up.
    if (std::fabs(dx) > std::fabs(dy))
        return dx <= 0 ? HJButtonLeft : HJButtonRight;
    return dy <= 0 ? HJButtonUp : HJButtonDown;
}

// Sliding from Left (0x0004) to up-left (0x0005) releases nothing and presses only Up.
void KPDPadView::Report(uint32_t directions)
{
    // Releases first, then presses, the vertical direction of a diagonal before the horizontal one.
    for (uint32_t d : {HJButtonUp, HJButtonLeft, HJButtonRight, HJButtonDown})
        if ((pressed_ & d) && !(directions & d))
            HJReleaseButton(d);
    for (uint32_t d : {HJButtonUp, HJButtonDown, HJButtonLeft, HJButtonRight})
        if ((directions & d) && !(pressed_ & d))
            HJPressButton(d);
    pressed_ = directions;
}

void KPDPadView::HandleTouches(const tb::TouchSet& touches)
{
    const tb::Touch* touch = AnyTouch(touches);
    Report(Holds(touch) ? DirectionsAt(touch->LocationInView(this)) : 0);
}

void KPDPadView::TouchesBegan(const tb::TouchSet& touches, tb::TouchEvent&) { HandleTouches(touches); }
void KPDPadView::TouchesMoved(const tb::TouchSet& touches, tb::TouchEvent&) { HandleTouches(touches); }
void KPDPadView::TouchesEnded(const tb::TouchSet& touches, tb::TouchEvent&) { HandleTouches(touches); }
void KPDPadView::TouchesCancelled(const tb::TouchSet& touches, tb::TouchEvent&) { HandleTouches(touches); }
