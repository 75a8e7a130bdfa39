// The emulator screen's layout: the picture, the small buttons in a row or a column, the grid of face and
// shoulder buttons and the D-pad in the corners, the controls' alpha and the background, for both device
// idioms, both window shapes, normal and full screen; re-laid out when the window changes and (animated)
// when the settings change.
#include <cmath>

#include "frontend/settings_controller.h"
#include "platform/services/notification_center.h"
#include "platform/services/user_defaults.h"
#include "platform/ui/application.h"
#include "port/run.h"
#include "tests/frontend/screen_fixture.h"

namespace screen_test
{
namespace
{

// Lays out the emulator screen in windows of set sizes and compares view frames with coordinates
// worked out by hand. The table test reuses one screen per idiom for all its rows, so each row
// also checks the change from the layout before it. Full screen goes through the shared user
// defaults and takes effect when the settings notification is posted; time moves only through
// Advance. The other two tests take one transition each: a resize that keeps the orientation, and
// the animated change to full screen.
struct XY
{
    float x, y;
};

struct LayoutCase
{
    const char* name;
    tb::InterfaceIdiom idiom;
    float width, height;
    bool fullScreen;
    tb::Rect screen;
    // Origins only; sizes are the same in every row of an idiom and are checked in the test body.
    XY start, select, menu;
    XY a, b, x, y, l, r;
    XY dpad;
    // Expected of the grid buttons and the D-pad, not of the small buttons, which stay at 1.
    float alpha;
    bool black;
};

const tb::InterfaceIdiom Phone = tb::InterfaceIdiom::Phone;
const tb::InterfaceIdiom Pad = tb::InterfaceIdiom::Pad;

// Fractions are dropped. Phone landscape full: the height 320 gives a width of 320 * 256 / 224 =
// 365.7, so 365; x is (480 - 365) / 2 = 57.5, so 57; the 44-wide small buttons sit centred in that
// margin at (57 - 44) / 2 = 6.5, so 6. In a row they step by 44 + 5 = 49, in a column by 24 + 5 =
// 29. Only the full-screen landscape rows, where the picture runs under the controls, expect half
// alpha and black.
const LayoutCase kCases[] = {
    {"phone portrait", Phone, 320, 480, false, {32, 32, 256, 224}, {89, 261}, {138, 261}, {187, 261},
     {260, 420}, {200, 420}, {260, 360}, {200, 360}, {200, 300}, {260, 300}, {0, 330}, 1, false},
    {"phone portrait full", Phone, 320, 480, true, {0, 0, 320, 280}, {5, 285}, {54, 285}, {103, 285},
     {260, 420}, {200, 420}, {260, 360}, {200, 360}, {200, 300}, {260, 300}, {0, 330}, 1, false},
    {"phone landscape", Phone, 480, 320, false, {112, 0, 256, 224}, {34, 34}, {34, 63}, {34, 92},
     {420, 260}, {360, 260}, {420, 200}, {360, 200}, {360, 140}, {420, 140}, {0, 170}, 1, false},
    {"phone landscape full", Phone, 480, 320, true, {57, 0, 365, 320}, {6, 6}, {6, 35}, {6, 64},
     {420, 260}, {360, 260}, {420, 200}, {360, 200}, {360, 140}, {420, 140}, {0, 170}, 0.5f, true},
    {"pad portrait", Pad, 768, 1024, false, {256, 280, 256, 224}, {362, 874}, {362, 903}, {362, 932},
     {608, 864}, {538, 864}, {608, 794}, {538, 794}, {538, 724}, {608, 724}, {90, 784}, 1, false},
    {"pad portrait full", Pad, 768, 1024, true, {0, 0, 768, 672}, {362, 874}, {362, 903}, {362, 932},
     {608, 864}, {538, 864}, {608, 794}, {538, 794}, {538, 724}, {608, 724}, {90, 784}, 1, false},
    {"pad landscape", Pad, 1024, 768, false, {384, 152, 256, 224}, {490, 618}, {490, 647}, {490, 676},
     {864, 608}, {794, 608}, {864, 538}, {794, 538}, {794, 468}, {864, 468}, {90, 528}, 1, false},
    {"pad landscape full", Pad, 1024, 768, true, {73, 0, 877, 768}, {14, 14}, {14, 43}, {14, 72},
     {864, 608}, {794, 608}, {864, 538}, {794, 538}, {794, 468}, {864, 468}, {90, 528}, 0.5f, true},
};

class LayoutTest : public ScreenTest
{
  protected:
    // A screen in a window that is never shown: it lays itself out but starts no game.
    std::shared_ptr<KPEmulatorController> MakeScreen(tb::InterfaceIdiom idiom)
    {
        // The idiom is shared by the whole application, so it is set before the controller is
        // built.
        tb::Application::Shared().SetIdiom(idiom);
        window->SetFrame(tb::Rect(0, 0, 320, 480)); // the controller starts in portrait, as the window
        auto screen = std::make_shared<KPEmulatorController>();
        window->SetRootViewController(screen);
        Advance(0.01);
        return screen;
    }

    void SetFullScreen(bool on)
    {
        // The stored value outlives the call: the last phone row leaves full screen on, and the
        // pad screen starts with it until its first row turns it off.
        tb::UserDefaults::Standard().SetBool(kp::kFullScreenKey, on);
        tb::NotificationCenter::Default().Post(kp::kSettingsChangedNotification);
        Advance(1); // past the animation
    }

    static void ExpectAt(const tb::View& view, XY at, const std::string& what)
    {
        EXPECT_EQ(view.Frame().origin, (tb::Point{at.x, at.y})) << what;
    }
};

TEST_F(LayoutTest, TheLayoutTable)
{
    for (tb::InterfaceIdiom idiom : {Phone, Pad})
    {
        auto screen = MakeScreen(idiom);
        // Also the grid's pitch, as the cells touch: on the pad A is at x 608 and B at 608 - 70 =
        // 538.
        const float side = idiom == Pad ? 70 : 60;
        for (const LayoutCase& c : kCases)
        {
            if (c.idiom != idiom)
                continue;
            SCOPED_TRACE(c.name);
            // The window takes its new size first, so the settings change that follows lays out
            // for the final bounds.
            window->SetFrame(tb::Rect(0, 0, c.width, c.height));
            SetFullScreen(c.fullScreen);
            // Compares two truths, so either landscape orientation will do for a wide window.
            EXPECT_EQ(screen->GetInterfaceOrientation() == tb::InterfaceOrientation::Portrait, c.height > c.width);
            EXPECT_EQ(screen->ScreenView()->Frame(), c.screen);
            ExpectAt(*screen->ButtonView(HJButtonStart), c.start, "Start");
            ExpectAt(*screen->ButtonView(HJButtonSelect), c.select, "Select");
            ExpectAt(*screen->OptionsButton(), c.menu, "menu");
            ExpectAt(*screen->ButtonView(HJButtonA), c.a, "A");
            ExpectAt(*screen->ButtonView(HJButtonB), c.b, "B");
            ExpectAt(*screen->ButtonView(HJButtonX), c.x, "X");
            ExpectAt(*screen->ButtonView(HJButtonY), c.y, "Y");
            ExpectAt(*screen->ButtonView(HJButtonL), c.l, "L");
            ExpectAt(*screen->ButtonView(HJButtonR), c.r, "R");
            ExpectAt(*screen->DPadView(), c.dpad, "D-pad");
            // Sizes are kept: the small buttons and the menu button are pills, the grid's cells the buttons.
            EXPECT_EQ(screen->ButtonView(HJButtonStart)->Frame().size, (tb::Size{44, 24}));
            EXPECT_EQ(screen->OptionsButton()->Frame().size, (tb::Size{44, 24}));
            EXPECT_EQ(screen->ButtonView(HJButtonL)->Frame().size, (tb::Size{side, side}));
            EXPECT_EQ(screen->DPadView()->Frame().size, (tb::Size{150, 150}));
            for (uint32_t b : {HJButtonA, HJButtonB, HJButtonX, HJButtonY, HJButtonL, HJButtonR})
                EXPECT_EQ(screen->ButtonView(b)->Alpha(), c.alpha) << b;
            EXPECT_EQ(screen->DPadView()->Alpha(), c.alpha);
            // The small buttons stay opaque over the picture.
            EXPECT_EQ(screen->ButtonView(HJButtonStart)->Alpha(), 1.0f);
            EXPECT_EQ(screen->OptionsButton()->Alpha(), 1.0f);
            EXPECT_EQ(screen->GetView()->BackgroundColor(),
                      c.black ? tb::Color::Black() : tb::Color::RGB255(195, 198, 205));
        }
        // Takes this idiom's screen out of the shared window before the next one is made.
        window->SetRootViewController(nullptr);
    }
}

TEST_F(LayoutTest, AWindowResizedWithoutTurningIsLaidOutAgain)
{
    auto screen = MakeScreen(Pad);
    window->SetFrame(tb::Rect(0, 0, 1024, 768));
    Advance(0.01);
    window->SetFrame(tb::Rect(0, 0, 1200, 700)); // still landscape: no rotation call
    Advance(0.01);
    // Centred across, (1200 - 256) / 2 = 472, and 120 above the centre, (700 - 224) / 2 - 120 =
    // 118. A keeps 160 from the right and bottom edges to its origin: 1200 - 160 = 1040 and 700 -
    // 160 = 540.
    EXPECT_EQ(screen->ScreenView()->Frame(), (tb::Rect{472, 118, 256, 224}));
    EXPECT_EQ(screen->ButtonView(HJButtonA)->Frame().origin, (tb::Point{1040, 540}));
}

TEST_F(LayoutTest, ASettingsChangeAnimatesTheLayoutOverAThirdOfASecond)
{
    auto screen = MakeScreen(Phone);
    window->SetFrame(tb::Rect(0, 0, 480, 320));
    // Settles the normal layout first, so that the starting width is 256 and no earlier animation
    // is still running.
    SetFullScreen(false);
    const tb::Rect before = screen->ScreenView()->Frame();
    // Not done through SetFullScreen, which would advance a whole second and skip the animation.
    tb::UserDefaults::Standard().SetBool(kp::kFullScreenKey, true);
    tb::NotificationCenter::Default().Post(kp::kSettingsChangedNotification);
    const tb::Rect after{57, 0, 365, 320};
    EXPECT_EQ(screen->ScreenView()->Frame(), after); // the model is final at once
    Advance(0.15);
    // Frame already holds the end value here, so only the presentation frame can show the
    // movement, a width strictly between 256 and 365.
    const tb::Rect midway = screen->ScreenView()->PresentationFrame();
    EXPECT_GT(midway.Width(), before.Width());
    EXPECT_LT(midway.Width(), after.Width());
    // Brings the total to 0.15 + 0.16 = 0.31 seconds, by which time what is drawn must match the
    // model.
    Advance(0.16);
    EXPECT_EQ(screen->ScreenView()->PresentationFrame(), after);
}

} // namespace
} // namespace screen_test
