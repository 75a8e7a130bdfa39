// Input into joypad 1: the D-pad's cells, the on-screen buttons held by the mouse, the keyboard, the iCade
// cabinet's letters and its state table, and gamepads; every case ends in what the controller port holds.
#include <QKeyEvent>
#include <SDL.h>
#include <vector>

#include "core/controls.h"
#include "frontend/controls.h"
#include "frontend/gamepads.h"
#include "frontend/key_input.h"
#include "platform/services/dispatch.h"
#include "port/run.h"
#include "tests/frontend/screen_fixture.h"

namespace screen_test
{
namespace
{

// These tests send touches, key events, cabinet letters and virtual SDL pads through the front end
// and compare the result, read with Joypad(), with the exact bits that Pad() builds. Because the
// whole word is compared, a button left held fails a case just as a missing one does. InputTest
// shows the window for touches, KeysTest adds a controller's view and sends keys to its reader,
// and GamepadTest attaches a pad and polls after each change. A few tables check the pure mappings
// and the look of the buttons without going through the port. The port keeps its state between
// steps, so cases release what they press.
constexpr uint32_t Up = HJButtonUp, Down = HJButtonDown, Left = HJButtonLeft, Right = HJButtonRight;

// ORs the port bits of the given button identifiers. Identifiers are not bits of the port
// themselves, so each one goes through PadBit().
uint16_t Pad(std::initializer_list<uint32_t> buttons)
{
    uint16_t bits = 0;
    for (uint32_t b : buttons)
        bits |= PadBit(b);
    return bits;
}

TEST(DPadCells, ATouchPressesTheDirectionsOfItsCell)
{
    struct Case
    {
        float x, y;
        uint32_t pressed;
    };
    // Points are in a 150 by 150 pad cut into thirds at 50 and 100, with both lines belonging to
    // the middle cells: y 100 is still centre and y 101 is below it. Corners press two directions.
    // In the centre cell the larger offset from (75, 75) wins, and a tie goes to the vertical:
    // (90, 90) has offsets 15 and 15 and gives Down. At (75.9, 74.5) the offsets 0.9 and -0.5
    // truncate to 0 and 0, so the answer is Up, where untruncated values would lean right.
    const Case cases[] = {
        {10, 10, Up | Left},     {10, 75, Left},   {10, 120, Down | Left},  // the left column
        {120, 10, Up | Right},   {120, 75, Right}, {149, 149, Down | Right}, // the right column
        {100, 75, Right},        {75, 10, Up},     {75, 101, Down},         // the middle column's ends
        {75, 75, Up},            // the exact centre is a tie: up
        {75, 100, Down},         // still the centre cell: dx 0, dy 25
        {75, 50, Up},            // the centre cell's top edge
        {60, 75, Left},          {99.9f, 75, Right}, {90, 90, Down}, {60, 60, Up}, // lean, and ties by sign
        {75.9f, 74.5f, Up},      // offsets are truncated: 0 and 0
        {50, 99, Left},          // |dx| 25 beats |dy| 24
        {-30, 75, Left},         {-30, -30, Up | Left}, {75, 400, Down}, {400, 400, Down | Right}, // slid out
    };
    for (const Case& c : cases)
        EXPECT_EQ(KPDPadView::DirectionsAt({c.x, c.y}), c.pressed) << c.x << ", " << c.y;
}

class InputTest : public ScreenTest
{
  protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // The base SetUp has to run first, because it provides the window used here.
        window->MakeKeyAndVisible();
    }
    // Points are relative to the view's own widget, so negative values or values beyond its size
    // lie outside the view.
    static void Press(tb::View& v, QPoint p) { QTest::mousePress(v.Widget(), Qt::LeftButton, Qt::NoModifier, p); }
    static void Move(tb::View& v, QPoint p) { QTest::mouseMove(v.Widget(), p); }
    static void Release(tb::View& v, QPoint p) { QTest::mouseRelease(v.Widget(), Qt::LeftButton, Qt::NoModifier, p); }
};

TEST_F(InputTest, TheDPadFollowsADraggedTouchAndLetsGoAtItsEnd)
{
    auto dpad = tb::Make<KPDPadView>(tb::Rect(40, 40, 150, 150));
    window->AddSubview(dpad);
    EXPECT_EQ(dpad->Frame().size, (tb::Size{150, 150})) << "the pad is its picture's size";
    // One press is followed by moves with no release between them. Each move must replace the held
    // directions, letting go of those the new cell lacks as well as pressing the new ones.
    Press(*dpad, {10, 10});
    EXPECT_EQ(Joypad(), Pad({Up, Left}));
    Move(*dpad, {120, 75}); // Up and Left let go, Right held
    EXPECT_EQ(Joypad(), Pad({Right}));
    Move(*dpad, {120, 140});
    EXPECT_EQ(Joypad(), Pad({Down, Right}));
    Move(*dpad, {-20, 75}); // off the pad: still its touch
    EXPECT_EQ(Joypad(), Pad({Left}));
    Release(*dpad, {-20, 75});
    EXPECT_EQ(Joypad(), 0);
}

TEST_F(InputTest, AButtonHeldByATouchThatSlidesOffStaysPressedUntilTheTouchEnds)
{
    auto screen = std::make_shared<KPEmulatorController>();
    auto a = screen->ButtonWithButton(HJButtonA);
    a->SetFrame(tb::Rect(300, 300, 70, 70));
    window->AddSubview(a);
    Press(*a, {35, 35});
    EXPECT_EQ(Joypad(), Pad({HJButtonA}));
    // The button is 70 wide, so x 200 is well outside it. Unlike the D-pad, a button does not look
    // at where the touch has moved.
    Move(*a, {200, 35});
    EXPECT_EQ(Joypad(), Pad({HJButtonA}));
    Release(*a, {200, 35});
    EXPECT_EQ(Joypad(), 0);
    // Touches on the label are the button's.
    QTest::mousePress(a->GetLabel()->Widget(), Qt::LeftButton, Qt::NoModifier, {35, 35});
    // The label covers the whole button, so a real touch lands on the label's widget first and has
    // to reach the button from there.
    EXPECT_EQ(Joypad(), Pad({HJButtonA}));
    QTest::mouseRelease(a->GetLabel()->Widget(), Qt::LeftButton, Qt::NoModifier, {35, 35});
    EXPECT_EQ(Joypad(), 0);
}

TEST(ButtonLooks, FaceShoulderAndSmallButtons)
{
    struct Case
    {
        uint32_t button;
        const char* text;
        tb::Color colour;
        tb::Size image;
    };
    const Case cases[] = {
        {HJButtonA, "A", tb::Color::RGB255(63, 32, 127, 0.75f), {50, 50}},
        {HJButtonB, "B", tb::Color::RGB255(63, 32, 127, 0.75f), {50, 50}},
        {HJButtonX, "X", tb::Color::RGB255(122, 101, 208, 0.75f), {50, 50}},
        {HJButtonY, "Y", tb::Color::RGB255(122, 101, 208, 0.75f), {50, 50}},
        {HJButtonL, "L", tb::Color::RGB255(136, 140, 148, 0.75f), {50, 50}},
        {HJButtonR, "R", tb::Color::RGB255(136, 140, 148, 0.75f), {50, 50}},
    };
    auto screen = std::make_shared<KPEmulatorController>();
    for (const Case& c : cases)
    {
        auto b = screen->ButtonWithButton(c.button);
        EXPECT_EQ(b->Button(), c.button);
        EXPECT_EQ(b->GetLabel()->Text(), c.text);
        EXPECT_EQ(b->GetLabel()->TextColor(), c.colour) << c.text;
        EXPECT_EQ(b->GetImage().GetSize(), c.image) << c.text << ": the control image is missing";
        // The label fills the button, which is why InputTest also checks touches that start on the
        // label.
        EXPECT_EQ(b->GetLabel()->Frame(), b->Bounds());
    }
    // Other identifiers get neither picture nor text.
    auto none = screen->ButtonWithButton(HJButtonUp);
    // An identifier without a face gives a usable button with a null image and empty text, not a
    // null pointer.
    EXPECT_TRUE(none->GetImage().IsNull());
    EXPECT_EQ(none->GetLabel()->Text(), "");
    auto start = KPEmulatorController::SmallButtonWithButton(HJButtonStart);
    EXPECT_EQ(start->GetLabel()->Text(), "Start");
    EXPECT_EQ(start->Frame().size, (tb::Size{44, 24}));
    EXPECT_EQ(start->GetImage().GetSize(), (tb::Size{44, 24}));
    EXPECT_EQ(KPEmulatorController::SmallButtonWithButton(HJButtonSelect)->GetLabel()->Text(), "Select");
    // The small style has text for Start and Select; A, which has a face in the large style, gets
    // an empty label here.
    EXPECT_EQ(KPEmulatorController::SmallButtonWithButton(HJButtonA)->GetLabel()->Text(), "");
}

TEST(ICadeStates, EachStateBitIsOneButtonAndNothingElseIsAny)
{
    // The twelve state bits run from 0x001 to 0x800, one button each.
    const std::pair<uint32_t, uint32_t> table[] = {
        {0x001, HJButtonUp}, {0x002, HJButtonRight}, {0x004, HJButtonDown},   {0x008, HJButtonLeft},
        {0x010, HJButtonX},  {0x020, HJButtonB},     {0x040, HJButtonA},      {0x080, HJButtonStart},
        {0x100, HJButtonY},  {0x200, HJButtonSelect}, {0x400, HJButtonL},     {0x800, HJButtonR},
    };
    for (const auto& [state, button] : table)
        EXPECT_EQ(KPEmulatorController::ButtonForICadeState(state), button) << state;
    // The lookup takes a single bit. Zero, combinations such as 0x003 (up and right together) and
    // bits above 0x800 give no button, so a state with several bits must be split before the
    // lookup.
    for (uint32_t state : {0x000u, 0x003u, 0x011u, 0x1000u, 0xFFFu})
        EXPECT_EQ(KPEmulatorController::ButtonForICadeState(state), std::nullopt) << state;
}

// Keys go to the screen's reader (the view with the keyboard focus), as the desktop sends them.
class KeysTest : public InputTest
{
  protected:
    // The window must exist before the controller's view can be added to it, so the base runs
    // first. The reader comes from the controller and receives the key events of these tests.
    void SetUp() override
    {
        InputTest::SetUp();
        screen = std::make_shared<KPEmulatorController>();
        // The screen's view, without its game: a view of a controller that never appears.
        host = screen->GetView();
        host->SetFrame(window->Bounds());
        window->AddSubview(host);
        reader = screen->ICadeReader();
    }
    // Undoes SetUp in reverse: the view leaves the window and the fixture drops its controller
    // before the base cleans up.
    void TearDown() override
    {
        host->RemoveFromSuperview();
        screen.reset();
        InputTest::TearDown();
    }
    // Builds a key event with native codes and delivers it straight to the reader's widget.
    // sendEvent() returns after the event is handled, so the port can be checked on the next line.
    // The text is left empty, so the reader has to go by the key code.
    void Send(QEvent::Type type, int key, quint32 scanCode = 0, quint32 keysym = 0, bool autoRepeat = false)
    {
        QKeyEvent e(type, key, Qt::NoModifier, scanCode, keysym, 0, QString(), autoRepeat);
        QApplication::sendEvent(reader->Widget(), &e);
    }
    // Inside this class Down and Up name these methods and hide the constants at the top, which is
    // why the key tests spell out HJButtonDown and HJButtonUp.
    void Down(int key) { Send(QEvent::KeyPress, key); }
    void Up(int key) { Send(QEvent::KeyRelease, key); }
    // A press with its release straight after, as the cabinet sends its letters. On the keyboard
    // this would leave nothing held.
    void Type(int key)
    {
        Down(key);
        Up(key);
    }

    std::shared_ptr<KPEmulatorController> screen;
    std::shared_ptr<tb::View> host;
    std::shared_ptr<KPiCadeReaderView> reader;
};

TEST_F(KeysTest, TheKeyboardHoldsEachButtonWhileItsKeyIsDown)
{
    const std::pair<int, uint32_t> keys[] = {
        {Qt::Key_Up, HJButtonUp}, {Qt::Key_Down, HJButtonDown}, {Qt::Key_Left, HJButtonLeft},
        {Qt::Key_Right, HJButtonRight}, {Qt::Key_Z, HJButtonB}, {Qt::Key_X, HJButtonA},
        {Qt::Key_A, HJButtonY}, {Qt::Key_S, HJButtonX}, {Qt::Key_Q, HJButtonL}, {Qt::Key_W, HJButtonR},
        {Qt::Key_Return, HJButtonStart}, {Qt::Key_Enter, HJButtonStart},
    };
    for (const auto& [key, button] : keys)
    {
        Down(key);
        EXPECT_EQ(Joypad(), PadBit(button)) << key;
        // A held key may repeat as release and press pairs marked as auto-repeat. Neither half may
        // reach the port, or the button would flicker while the key stays down.
        Send(QEvent::KeyRelease, key, 0, 0, true); // auto-repeat: the key is still down
        Send(QEvent::KeyPress, key, 0, 0, true);
        EXPECT_EQ(Joypad(), PadBit(button)) << key;
        Up(key);
        EXPECT_EQ(Joypad(), 0) << key;
    }
    // Two keys held together; Enter and the keypad's Enter share Start until both are up.
    Down(Qt::Key_Left);
    Down(Qt::Key_X);
    EXPECT_EQ(Joypad(), Pad({HJButtonLeft, HJButtonA}));
    Up(Qt::Key_Left);
    Up(Qt::Key_X);
    // Two keys map to Start, so releasing one must not let go while the other is down. The hold
    // has to be tracked per key, not per button.
    Down(Qt::Key_Return);
    Down(Qt::Key_Enter);
    Up(Qt::Key_Return);
    EXPECT_EQ(Joypad(), Pad({HJButtonStart}));
    Up(Qt::Key_Enter);
    EXPECT_EQ(Joypad(), 0);
}

TEST_F(KeysTest, TheRightShiftIsSelectAndTheLeftShiftNothing)
{
    struct Case
    {
        quint32 scanCode, keysym;
        bool select;
    };
    // The native codes tell the two Shift keys apart, since Qt reports both as Key_Shift. With a
    // keysym of 0 the scan code decides, 62 for right and 50 for left, and with neither code the
    // key counts as Select.
    for (const Case& c : {Case{62, 0xFFE2, true}, Case{50, 0xFFE1, false}, Case{62, 0, true}, Case{50, 0, false},
                          Case{0, 0, true}})
    {
        Send(QEvent::KeyPress, Qt::Key_Shift, c.scanCode, c.keysym);
        EXPECT_EQ(Joypad(), c.select ? Pad({HJButtonSelect}) : 0) << c.scanCode << " " << c.keysym;
        Send(QEvent::KeyRelease, Qt::Key_Shift, c.scanCode, c.keysym);
        EXPECT_EQ(Joypad(), 0);
    }
}

TEST_F(KeysTest, TheCabinetsLetterPairsPressAndRelease)
{
    struct Case
    {
        int down, up;
        uint32_t button;
    };
    const Case pairs[] = {
        {Qt::Key_W, Qt::Key_E, HJButtonUp},   {Qt::Key_D, Qt::Key_C, HJButtonRight},
        {Qt::Key_X, Qt::Key_Z, HJButtonDown}, {Qt::Key_A, Qt::Key_Q, HJButtonLeft},
        {Qt::Key_Y, Qt::Key_T, HJButtonX},    {Qt::Key_U, Qt::Key_F, HJButtonB},
        {Qt::Key_I, Qt::Key_M, HJButtonA},    {Qt::Key_O, Qt::Key_G, HJButtonStart},
        {Qt::Key_H, Qt::Key_R, HJButtonY},    {Qt::Key_J, Qt::Key_N, HJButtonSelect},
        {Qt::Key_K, Qt::Key_P, HJButtonL},    {Qt::Key_L, Qt::Key_V, HJButtonR},
    };
    // The reader starts out as a keyboard, where W is L and is let go on its release. O and G
    // belong to the cabinet alone, so typing them first makes the shared letters in the table read
    // as the cabinet's.
    Type(Qt::Key_O); // a letter only the cabinet types
    Type(Qt::Key_G);
    ASSERT_TRUE(reader->ReadsCabinet());
    for (const Case& c : pairs)
    {
        Type(c.down); // the cabinet types a letter: press and release at once
        // The button stays held although its key is already up: in this mode the second letter of
        // the pair ends the press, not the key release.
        EXPECT_EQ(Joypad(), PadBit(c.button)) << c.down;
        // A repeated letter sets a bit that is already set, so a single closing letter must be
        // enough to clear it.
        Type(c.down); // said twice: still one press
        Type(c.up);
        EXPECT_EQ(Joypad(), 0) << c.up;
        EXPECT_EQ(reader->State(), 0u);
    }
    // The joystick held up-left with a button: the state is the bits together, each its own button.
    Type(Qt::Key_W);
    Type(Qt::Key_A);
    Type(Qt::Key_I);
    // Up is 0x001, left 0x008 and A 0x040, together 0x049. ButtonForICadeState() has no answer for
    // that sum, so the bits must reach the port one by one.
    EXPECT_EQ(reader->State(), 0x049u);
    EXPECT_EQ(Joypad(), Pad({HJButtonUp, HJButtonLeft, HJButtonA}));
    Type(Qt::Key_E);
    Type(Qt::Key_Q);
    Type(Qt::Key_M);
    EXPECT_EQ(Joypad(), 0);
}

TEST_F(KeysTest, SharedLettersAreTheKeyboardsUntilTheCabinetSpeaksAndAgainAfterAKeyItNeverTypes)
{
    Down(Qt::Key_Z);
    EXPECT_EQ(Joypad(), Pad({HJButtonB})) << "Z is the keyboard's B";
    Up(Qt::Key_Z);
    // X means A on the keyboard and down on the cabinet. The reader has to remember which meaning
    // a key had when it was pressed, because the mode changes before this key is released.
    Down(Qt::Key_X);          // the keyboard's A, held ...
    Type(Qt::Key_D);          // ... while the cabinet's joystick goes right
    EXPECT_TRUE(reader->ReadsCabinet());
    EXPECT_EQ(Joypad(), Pad({HJButtonA, HJButtonRight}));
    // If the release were read in the current cabinet mode, A would stay held.
    Up(Qt::Key_X);            // still released as the keyboard's
    EXPECT_EQ(Joypad(), Pad({HJButtonRight}));
    Type(Qt::Key_X);          // now the cabinet's down
    EXPECT_EQ(Joypad(), Pad({HJButtonRight, HJButtonDown}));
    // Z ends the cabinet's down and C ends its right. The mode is still the cabinet's, so Z does
    // not press B.
    Type(Qt::Key_Z);
    Type(Qt::Key_C);
    EXPECT_EQ(Joypad(), 0);
    Down(Qt::Key_Up);         // a key no cabinet types
    Up(Qt::Key_Up);
    // An arrow key returns the shared letters to the keyboard, so the next Z presses B again.
    EXPECT_FALSE(reader->ReadsCabinet());
    Down(Qt::Key_Z);
    EXPECT_EQ(Joypad(), Pad({HJButtonB}));
    Up(Qt::Key_Z);
    EXPECT_EQ(Joypad(), 0);
}

TEST_F(KeysTest, KeysHeldWhenTheApplicationStopsBeingActiveAreLetGo)
{
    Down(Qt::Key_Left);
    Down(Qt::Key_S);
    EXPECT_EQ(Joypad(), Pad({HJButtonLeft, HJButtonX}));
    // An inactive application may not receive the key releases, so the held keys are let go here
    // instead of waiting for them.
    screen->DidBecomeInactive(); // no game: nothing to wait for
    EXPECT_EQ(Joypad(), 0);
    Up(Qt::Key_Left); // the late release changes nothing
    EXPECT_EQ(Joypad(), 0);
    // Leaves the core unpaused, as the pause state would outlast this test.
    HJSetPaused(0);
}

// A pad made by SDL itself, as a game controller with every button and axis.
class GamepadTest : public ScreenTest
{
  protected:
    // SDL can attach a virtual device only while its joystick subsystem runs, so input.Start()
    // comes first. A fatal failure in here skips the test body but still runs TearDown().
    void SetUp() override
    {
        ScreenTest::SetUp();
        ASSERT_TRUE(input.Start()) << SDL_GetError();
        device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                           SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(device, 0) << SDL_GetError();
        // The test opens its own handle because the SDL calls that set virtual buttons and axes
        // take a joystick, not a device index.
        joystick = SDL_JoystickOpen(device);
        ASSERT_NE(joystick, nullptr) << SDL_GetError();
        // Poll() takes in the new pad; until then PadCount() would not include it.
        input.Poll();
        ASSERT_EQ(input.PadCount(), 1u) << "the virtual pad is not a game controller";
    }
    // SetUp() may have stopped half way, so the handle and the index are checked first. They are
    // released while SDL is still running, before input.Stop().
    void TearDown() override
    {
        if (joystick)
            SDL_JoystickClose(joystick);
        if (device >= 0)
            SDL_JoystickDetachVirtual(device);
        input.Stop();
        ScreenTest::TearDown();
    }
    void Button(SDL_GameControllerButton b, bool down)
    {
        // Setting a virtual button just stores its value in SDL. The poll that follows carries it
        // to the port, so no test needs an event loop.
        SDL_JoystickSetVirtualButton(joystick, b, down ? 1 : 0);
        input.Poll();
    }
    void Axis(SDL_GameControllerAxis a, int value)
    {
        // The value must lie within -32768 to 32767, or the cast would change it.
        SDL_JoystickSetVirtualAxis(joystick, a, static_cast<Sint16>(value));
        input.Poll();
    }

    KPGamepadInput input;
    int device = -1;
    SDL_Joystick* joystick = nullptr;
};

TEST_F(GamepadTest, ButtonsByPositionTheDPadSticksAndTriggers)
{
    // SDL names the face buttons by position, with its A at the bottom, where this joypad has B. A
    // with B and X with Y are therefore swapped, while the rest match by name.
    const std::pair<SDL_GameControllerButton, uint32_t> buttons[] = {
        {SDL_CONTROLLER_BUTTON_A, HJButtonB},   {SDL_CONTROLLER_BUTTON_B, HJButtonA},
        {SDL_CONTROLLER_BUTTON_X, HJButtonY},   {SDL_CONTROLLER_BUTTON_Y, HJButtonX},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, HJButtonL}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, HJButtonR},
        {SDL_CONTROLLER_BUTTON_BACK, HJButtonSelect},    {SDL_CONTROLLER_BUTTON_START, HJButtonStart},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, HJButtonUp},     {SDL_CONTROLLER_BUTTON_DPAD_DOWN, HJButtonDown},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, HJButtonLeft}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, HJButtonRight},
    };
    for (const auto& [b, id] : buttons)
    {
        Button(b, true);
        EXPECT_EQ(Joypad(), PadBit(id)) << b;
        Button(b, false);
        EXPECT_EQ(Joypad(), 0) << b;
    }
    // The left stick past half way, held until it falls below 40%.
    Axis(SDL_CONTROLLER_AXIS_LEFTX, -20000);
    EXPECT_EQ(Joypad(), Pad({HJButtonLeft}));
    Axis(SDL_CONTROLLER_AXIS_LEFTX, -14000);
    EXPECT_EQ(Joypad(), Pad({HJButtonLeft}));
    Axis(SDL_CONTROLLER_AXIS_LEFTX, -12000);
    EXPECT_EQ(Joypad(), 0);
    // The same 14000 that held a pressed direction does not start one. It stays set during the
    // next step, which shows that the two axes are judged separately.
    Axis(SDL_CONTROLLER_AXIS_LEFTX, 14000); // not yet half way
    EXPECT_EQ(Joypad(), 0);
    // Positive Y is down in SDL.
    Axis(SDL_CONTROLLER_AXIS_LEFTY, 32767);
    EXPECT_EQ(Joypad(), Pad({HJButtonDown}));
    Axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    Axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    // A trigger and its shoulder button are one button: it lets go when both are up. (A trigger's raw axis
    // rests at its minimum.)
    Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    EXPECT_EQ(Joypad(), Pad({HJButtonR}));
    Button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    // The trigger is let go while the shoulder button is still down, so R must stay held until the
    // second source ends as well.
    Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    EXPECT_EQ(Joypad(), Pad({HJButtonR}));
    Button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false);
    EXPECT_EQ(Joypad(), 0);
}

TEST_F(GamepadTest, APadThatGoesAwayOrStoppingLetsGoOfWhatItHeld)
{
    Button(SDL_CONTROLLER_BUTTON_START, true);
    Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    EXPECT_EQ(Joypad(), Pad({HJButtonStart, HJButtonLeft}));
    SDL_JoystickClose(joystick);
    // Clearing the handle and the index keeps TearDown() from releasing them again if an assertion
    // below fails.
    joystick = nullptr;
    SDL_JoystickDetachVirtual(device);
    device = -1;
    // No release events are sent for the two held buttons. The poll that notices the missing pad
    // has to let go of them itself.
    input.Poll();
    EXPECT_EQ(input.PadCount(), 0u);
    EXPECT_EQ(Joypad(), 0);

    // The new device gets its own index and handle, so both are taken again. They also give
    // TearDown() something valid to release.
    device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                       SDL_CONTROLLER_BUTTON_MAX, 0);
    joystick = SDL_JoystickOpen(device);
    input.Poll();
    ASSERT_EQ(input.PadCount(), 1u) << "a pad that arrives is taken in";
    Button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(Joypad(), Pad({HJButtonB}));
    // Stops with a button still down, so the release must come from Stop() itself. TearDown()
    // calls Stop() once more, which means a second call has to be harmless.
    input.Stop();
    EXPECT_EQ(Joypad(), 0);
}

} // namespace
} // namespace screen_test
