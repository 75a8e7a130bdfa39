/*
 * Turns key events into joypad buttons by two routes. KPKeyboardButton maps a key straight to a
 * button, while KPiCadeReaderView follows the cabinet's typed letters as state bits and calls its
 * delegate on each change. The letters both routes know go by cabinet_ and passedOn_, which every
 * press may update, so presses and releases must arrive in the order they happened.
 */
#include "frontend/key_input.h"

#include <QKeyEvent>

#include "port/run.h"

namespace
{
// The right Shift as the desktop names it: the X keysym Shift_R, or (without a keysym) the X key code 62.
constexpr quint32 kKeysymShiftRight = 0xFFE2;
constexpr quint32 kScanCodeShiftLeft = 50;

struct CabinetLetter
{
    int key;
    uint32_t bit;
    bool down; // the letter typed when the control goes down
};

// Each letter has one row and each bit two, one per direction. S is absent because no cabinet
// control types it, so pressing it counts as keyboard use.
constexpr CabinetLetter kCabinetLetters[] = {
    {Qt::Key_W, KPiCadeJoystickUp, true},    {Qt::Key_E, KPiCadeJoystickUp, false},
    {Qt::Key_D, KPiCadeJoystickRight, true}, {Qt::Key_C, KPiCadeJoystickRight, false},
    {Qt::Key_X, KPiCadeJoystickDown, true},  {Qt::Key_Z, KPiCadeJoystickDown, false},
    {Qt::Key_A, KPiCadeJoystickLeft, true},  {Qt::Key_Q, KPiCadeJoystickLeft, false},
    {Qt::Key_Y, KPiCadeButton1, true},       {Qt::Key_T, KPiCadeButton1, false},
    {Qt::Key_U, KPiCadeButton2, true},       {Qt::Key_F, KPiCadeButton2, false},
    {Qt::Key_I, KPiCadeButton3, true},       {Qt::Key_M, KPiCadeButton3, false},
    {Qt::Key_O, KPiCadeButton4, true},       {Qt::Key_G, KPiCadeButton4, false},
    {Qt::Key_H, KPiCadeButton5, true},       {Qt::Key_R, KPiCadeButton5, false},
    {Qt::Key_J, KPiCadeButton6, true},       {Qt::Key_N, KPiCadeButton6, false},
    {Qt::Key_K, KPiCadeButton7, true},       {Qt::Key_P, KPiCadeButton7, false},
    {Qt::Key_L, KPiCadeButton8, true},       {Qt::Key_V, KPiCadeButton8, false},
};

const CabinetLetter* FindLetter(int key)
{
    for (const CabinetLetter& l : kCabinetLetters)
        if (l.key == key)
            return &l;
    return nullptr;
}

bool IsRightShift(const QKeyEvent& e)
{
    if (e.key() != Qt::Key_Shift)
        return false;
    // A nonzero keysym decides alone: 0xFFE2 passes and another Shift's fails. With keysym 0, key
    // code 50 is refused, while 62 or an unreported 0 passes.
    if (e.nativeVirtualKey() != 0)
        return e.nativeVirtualKey() == kKeysymShiftRight;
    // Without a keysym, only a key code known to be the left Shift is refused.
    return e.nativeScanCode() != kScanCodeShiftLeft;
}
} // namespace

std::optional<uint32_t> KPKeyboardButton(const QKeyEvent& e)
{
    switch (e.key())
    {
    case Qt::Key_Up:
        return HJButtonUp;
    case Qt::Key_Down:
        return HJButtonDown;
    case Qt::Key_Left:
        return HJButtonLeft;
    case Qt::Key_Right:
        return HJButtonRight;
    case Qt::Key_Z:
        return HJButtonB;
    case Qt::Key_X:
        return HJButtonA;
    case Qt::Key_A:
        return HJButtonY;
    case Qt::Key_S:
        return HJButtonX;
    case Qt::Key_Q:
        return HJButtonL;
    case Qt::Key_W:
        return HJButtonR;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return HJButtonStart;
    case Qt::Key_Shift:
        if (IsRightShift(e))
            return HJButtonSelect;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

KPiCadeReaderView::KPiCadeReaderView(tb::Rect frame) : tb::View(frame) { SetUserInteractionEnabled(false); }

void KPiCadeReaderView::SetActive(bool active)
{
    // CanBecomeFirstResponder answers from active_, so the flag has to be set before the focus is
    // asked for.
    active_ = active;
    if (active)
        BecomeFirstResponder();
    else
        ResignFirstResponder();
}

bool KPiCadeReaderView::KeyPressed(QKeyEvent& e)
{
    const int key = e.key();
    const CabinetLetter* letter = FindLetter(key);
    if (!letter)
    {
        // A key no cabinet types: someone is at the keyboard.
        cabinet_ = false;
        return tb::View::KeyPressed(e);
    }
    const bool shared = KPKeyboardButton(e).has_value();
    // The passedOn_ test keeps the auto-repeats of a held keyboard key with the keyboard after
    // another letter has switched cabinet_ on.
    if (shared && (!cabinet_ || passedOn_.count(key)))
    {
        passedOn_.insert(key);
        return tb::View::KeyPressed(e);
    }
    if (!shared)
        cabinet_ = true;
    if (e.isAutoRepeat())
        return true;
    // Only a change is reported. From state 0, W sets 0x001 and calls ButtonDown, a second W does
    // nothing, and E clears the bit and calls ButtonUp; an E arriving first is dropped.
    const bool was = (state_ & letter->bit) != 0;
    if (letter->down == was)
        return true; // the control is already where the letter says
    std::shared_ptr<KPiCadeEventDelegate> delegate = delegate_.lock();
    if (letter->down)
    {
        // The bit changes before the call, so a delegate that reads State() sees the new value; it
        // changes even when the delegate is gone.
        state_ |= letter->bit;
        if (delegate)
            delegate->ButtonDown(letter->bit);
    }
    else
    {
        state_ &= ~letter->bit;
        if (delegate)
            delegate->ButtonUp(letter->bit);
    }
    return true;
}

bool KPiCadeReaderView::KeyReleased(QKeyEvent& e)
{
    const int key = e.key();
    // Tested before the letter table: a key pressed as the keyboard's would otherwise lose its
    // release once cabinet_ is on, and its button would stay held.
    if (passedOn_.count(key))
    {
        // Auto-repeat can send releases while the key is still down; only the real one ends the
        // keyboard's claim.
        if (!e.isAutoRepeat())
            passedOn_.erase(key);
        return tb::View::KeyReleased(e);
    }
    // The cabinet's letters mean something when they are typed; their releases mean nothing.
    if (FindLetter(key))
        return true;
    return tb::View::KeyReleased(e);
}
