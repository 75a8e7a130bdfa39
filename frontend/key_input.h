// Keys into joypad 1: the keyboard's own keys and an iCade cabinet.
//
// The keyboard: the arrows, Z (B), X (A), A (Y), S (X), Q (L), W (R), Enter (Start) and the right Shift
// (Select); a key holds its button until it is released.
//
// The iCade reader: a cabinet that types a pair of letters for each control, one when it goes down and one
// when it comes up (up W/E, right D/C, down X/Z, left A/Q; its eight buttons Y/T, U/F, I/M, O/G, H/R, J/N,
// K/P, L/V). The reader keeps the cabinet's state as bits and tells its delegate when a bit goes down or up.
// Five of the cabinet's letters are keyboard keys too (W, X, Z, A, Q); the reader takes them as the cabinet's
// once a letter that only the cabinet types has arrived, and as the keyboard's again after any key the
// cabinet never types (an arrow, S, Enter, Shift ...). A keyboard key held while the reader changes its mind
// is still released as the keyboard's.
#pragma once

#include <cstdint>
#include <set>
#include <memory>
#include <optional>

#include "platform/ui/view.h"

class QKeyEvent;

// The cabinet's state bits.
enum KPiCadeState : uint32_t
{
    KPiCadeJoystickUp = 0x001,
    KPiCadeJoystickRight = 0x002,
    KPiCadeJoystickDown = 0x004,
    KPiCadeJoystickLeft = 0x008,
    KPiCadeButton1 = 0x010,
    KPiCadeButton2 = 0x020,
    KPiCadeButton3 = 0x040,
    KPiCadeButton4 = 0x080,
    KPiCadeButton5 = 0x100,
    KPiCadeButton6 = 0x200,
    KPiCadeButton7 = 0x400,
    KPiCadeButton8 = 0x800,
};

class KPiCadeEventDelegate
{
  public:
    virtual ~KPiCadeEventDelegate() = default;
    virtual void ButtonDown(uint32_t state) = 0;
    virtual void ButtonUp(uint32_t state) = 0;
};

// The keyboard's button for a key (an HJButtonId), if it has one.
std::optional<uint32_t> KPKeyboardButton(const QKeyEvent& event);

// A view of no size that takes the keyboard while it is active. Keys that are not the cabinet's pass on to the
// view's superview and its controller.
class KPiCadeReaderView : public tb::View
{
  public:
    explicit KPiCadeReaderView(tb::Rect frame = {});

    bool IsActive() const { return active_; }
    // Active: the view takes the keyboard focus (and takes it back after alerts and sheets).
    void SetActive(bool active);
    void SetDelegate(std::weak_ptr<KPiCadeEventDelegate> delegate) { delegate_ = std::move(delegate); }
    uint32_t State() const { return state_; }
    // Whether the shared letters are read as the cabinet's now.
    bool ReadsCabinet() const { return cabinet_; }

    bool CanBecomeFirstResponder() const override { return active_; }
    bool KeyPressed(QKeyEvent& event) override;
    bool KeyReleased(QKeyEvent& event) override;

  private:
    std::weak_ptr<KPiCadeEventDelegate> delegate_;
    uint32_t state_ = 0;
    bool active_ = false;
    bool cabinet_ = false;
    std::set<int> passedOn_; // shared letters held as the keyboard's
};
