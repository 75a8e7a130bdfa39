/*
 * Runs one game on its own thread and shows it on a screen with touch controls. ViewDidAppear
 * registers the controller with the port, hands it a picture buffer and starts the thread, whose
 * body is a single HJRunRom call; finished frames come back through flipFrontbuffer, which swaps
 * the two buffers between the core and the view. Touches, keys and the cabinet's inputs all end in
 * HJPressButton and HJReleaseButton. The run word, the pause word and threadState_ steer the
 * thread, and it must be stopped and joined before the buffers and the controller go.
 */
#include "frontend/emulator_controller.h"

#include <QKeyEvent>
#include <SDL.h>
#include <cmath>
#include <cstring>

#include "frontend/gamepads.h"
#include "frontend/log.h"
#include "frontend/pause_menu.h"
#include "frontend/save_manager.h"
#include "frontend/settings_controller.h"
#include "platform/services/bundle.h"
#include "platform/services/dispatch.h"
#include "platform/services/notification_center.h"
#include "platform/services/user_defaults.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "port/port.h"
#include "port/run.h"

namespace
{
// The screen whose buffers and running state the port uses now.
std::atomic<KPEmulatorController*> PortDelegateOwner{nullptr};

// The port hands the flip to the main thread through this.
void PostToMain(void (*task)(void*), void* context)
{
    // Wraps the port's plain function and context in a closure. The context is passed on as a bare
    // pointer, so it has to stay valid until the main thread has run the task.
    tb::DispatchToMain([task, context] { task(context); });
}

const tb::Color kBackgroundGrey = tb::Color::RGB255(195, 198, 205);

float Trunc(float v) { return std::trunc(v); }
// Takes a double so that products such as w * 224 / 256 are cut to a whole number before they are
// narrowed to float.
float Trunc(double v) { return static_cast<float>(std::trunc(v)); }

void MoveTo(tb::View& view, float x, float y, tb::Size size) { view.SetFrame(tb::Rect(x, y, size.width, size.height)); }

// The root view: lays the screen out again whenever the window's size changes.
class EmulatorRootView : public tb::View
{
  public:
    using tb::View::View;
    void LayoutSubviews() override
    {
        // The cast gives null when the view has no controller or one of another type, and the
        // layout is then left alone.
        if (auto* controller = dynamic_cast<KPEmulatorController*>(Controller()))
            controller->LayoutForThisOrientation();
    }
};
} // namespace

// Resumes the game once the message of a refused state has gone.
class KPEmulatorController::StateRefusedAlertDelegate : public tb::AlertViewDelegate
{
  public:
    void AlertViewDidDismissWithButtonIndex(tb::AlertView&, int) override { HJSetPaused(0); }
};

// Leaves the screen once the failure alert has gone.
class KPEmulatorController::FailureAlertDelegate : public tb::AlertViewDelegate
{
  public:
    explicit FailureAlertDelegate(std::weak_ptr<KPEmulatorController> owner) : owner_(std::move(owner)) {}
    void AlertViewDidDismissWithButtonIndex(tb::AlertView&, int) override
    {
        if (auto owner = owner_.lock())
            owner->LeaveScreen();
    }

  private:
    // Weak, because the controller holds this delegate: a strong pointer back would keep both
    // alive for ever.
    std::weak_ptr<KPEmulatorController> owner_;
};

KPEmulatorController::KPEmulatorController() : gamepads_(std::make_unique<KPGamepadInput>())
{
    // Both observers capture a bare this, so the destructor has to remove them before anything
    // they touch is torn down.
    tb::NotificationCenter::Default().AddObserver(this, kp::kSettingsChangedNotification,
                                                  [this](const tb::Notification&) { SettingsChanged(); });
    // A closed window ends the program: the game stops first, saving what it must.
    tb::NotificationCenter::Default().AddObserver(this, tb::kApplicationWillTerminateNotification,
                                                  [this](const tb::Notification&) { StopEmulation(); });
}

KPEmulatorController::~KPEmulatorController()
{
    tb::NotificationCenter::Default().RemoveObserver(this);
    StopEmulation();
    // StopEmulation returns early when the body has already set kNoThread, and then it has not
    // joined. The thread object is still joinable in that case, and destroying a joinable
    // std::thread ends the program.
    if (emulationThread_.joinable())
        emulationThread_.join();
    // Another screen may have registered itself with the port since. The exchange succeeds only
    // while this controller is still the owner, so the delegates and buffer of a newer screen are
    // not cleared.
    KPEmulatorController* self = this;
    if (PortDelegateOwner.compare_exchange_strong(self, nullptr))
    {
        HJSetScreenDelegate(nullptr);
        HJSetSaveDelegate(nullptr);
        HJSetScreenBuffer(nullptr);
    }
    gamepads_.reset();
    ReleaseKeys();
    pauseMenu_.reset();
    ReleaseViews();
}

std::string KPEmulatorController::RomFileName() const
{
    // The name is copied out under the lock, so the caller's string stays whole even if another
    // thread sets a new one straight after.
    std::lock_guard lock(namesLock_);
    return romFileName_;
}

void KPEmulatorController::SetRomFileName(const std::string& path)
{
    std::lock_guard lock(namesLock_);
    romFileName_ = path;
}

std::string KPEmulatorController::InitialSaveFileName() const
{
    std::lock_guard lock(namesLock_);
    return initialSaveFileName_;
}

void KPEmulatorController::SetInitialSaveFileName(const std::string& name)
{
    std::lock_guard lock(namesLock_);
    initialSaveFileName_ = name;
}

// ---- Views ----

std::shared_ptr<KPButtonView> KPEmulatorController::SmallButtonWithButton(uint32_t button)
{
    auto view = tb::Make<KPButtonView>(tb::Rect(0, 0, 44, 24));
    view->SetImage(tb::Image::Named(kp::kPillImage));
    const auto& label = view->GetLabel();
    label->SetTextColor(tb::Color::White(0.75f));
    label->SetShadowColor(tb::Color::Black(0.35f));
    label->SetShadowOffset({0, -1});
    label->SetFont(tb::Font::System(10));
    view->SetButton(button);
    // A button other than these two keeps the pill image with an empty label.
    if (button == HJButtonStart)
        label->SetText("Start");
    else if (button == HJButtonSelect)
        label->SetText("Select");
    return view;
}

std::shared_ptr<KPButtonView> KPEmulatorController::ButtonWithButton(uint32_t button) const
{
    // The side is also the pitch of the button grid: LayoutForThisOrientation reads it back from
    // the A button's frame.
    const float side = tb::Application::Shared().Idiom() == tb::InterfaceIdiom::Pad ? 70 : 60;
    auto view = tb::Make<KPButtonView>(tb::Rect(0, 0, side, side));
    view->SetButton(button);
    const auto& label = view->GetLabel();
    label->SetFont(tb::Font::BoldSystem(27));
    struct Look
    {
        uint32_t button;
        const char* image;
        int red, green, blue;
        const char* text;
    };
    static constexpr Look kLooks[] = {
        {HJButtonL, kp::kRoundedSquareImage, 136, 140, 148, "L"}, {HJButtonR, kp::kRoundedSquareImage, 136, 140, 148, "R"},
        {HJButtonA, kp::kDarkRoundImage, 63, 32, 127, "A"},       {HJButtonB, kp::kDarkRoundImage, 63, 32, 127, "B"},
        {HJButtonX, kp::kLightRoundImage, 122, 101, 208, "X"},    {HJButtonY, kp::kLightRoundImage, 122, 101, 208, "Y"},
    };
    // A button that is not in the table gets neither image nor text, but it still reports its
    // presses.
    for (const Look& look : kLooks)
        if (look.button == button)
        {
            view->SetImage(tb::Image::Named(look.image));
            label->SetTextColor(tb::Color::RGB255(look.red, look.green, look.blue, 0.75f));
            label->SetText(look.text);
            label->SetShadowColor(tb::Color::White(0.25f));
            label->SetShadowOffset({0, 1});
        }
    return view;
}

void KPEmulatorController::LoadView()
{
    // The sizes given here are only starting values; LayoutForThisOrientation sets the real frames
    // before the screen appears. The button sizes are the exception, since the layout keeps them
    // and changes only the positions.
    auto root = tb::Make<EmulatorRootView>(tb::Rect(0, 0, 320, 480));
    root->SetMultipleTouchEnabled(true);
    root->SetBackgroundColor(kBackgroundGrey);
    SetView(root);
    SetWantsFullScreenLayout(true);

    screenView_ = tb::Make<KPPixelView>(tb::Rect(0, 0, 10, 10));
    root->AddSubview(screenView_);

    startButton_ = SmallButtonWithButton(HJButtonStart);
    selectButton_ = SmallButtonWithButton(HJButtonSelect);
    root->AddSubview(startButton_);
    root->AddSubview(selectButton_);

    optionsButton_ = tb::Make<tb::Button>(tb::ButtonType::Custom, tb::Rect(0, 0, 44, 24));
    optionsButton_->SetBackgroundImage(tb::Image::Named(kp::kPillImage));
    optionsButton_->SetTitle(tb::LocalizedString("MENU"));
    optionsButton_->SetTitleColor(tb::Color::White(0.75f));
    optionsButton_->SetTitleShadowColor(tb::Color::Black(0.35f));
    optionsButton_->TitleLabel()->SetShadowOffset({0, -1});
    optionsButton_->TitleLabel()->SetFont(tb::Font::System(10));
    // A click must not take the keyboard from the game (Enter is Start, not the menu button).
    optionsButton_->Widget()->setFocusPolicy(Qt::NoFocus);
    // The button stores this handler and the controller holds the button, so a strong pointer
    // would form a cycle. shared_from_this also means that the controller must already be held by
    // a shared_ptr when its view loads.
    std::weak_ptr<KPEmulatorController> weak = std::static_pointer_cast<KPEmulatorController>(shared_from_this());
    optionsButton_->AddTarget(tb::TouchUpInside, [weak](tb::Control&, tb::ControlEvent) {
        if (auto self = weak.lock())
            self->Options();
    });
    root->AddSubview(optionsButton_);

    aButton_ = ButtonWithButton(HJButtonA);
    bButton_ = ButtonWithButton(HJButtonB);
    xButton_ = ButtonWithButton(HJButtonX);
    yButton_ = ButtonWithButton(HJButtonY);
    lButton_ = ButtonWithButton(HJButtonL);
    rButton_ = ButtonWithButton(HJButtonR);
    for (const auto& b : {aButton_, bButton_, xButton_, yButton_, lButton_, rButton_})
        root->AddSubview(b);

    dPadView_ = tb::Make<KPDPadView>(tb::Rect(0, 0, 10, 10));
    root->AddSubview(dPadView_);

    // The reader has no area of its own; it is in the view tree so that PreferredFirstResponder
    // can give it the keyboard.
    iCadeReader_ = tb::Make<KPiCadeReaderView>(tb::Rect(0, 0, 0, 0));
    root->AddSubview(iCadeReader_);
    iCadeReader_->SetDelegate(std::static_pointer_cast<KPEmulatorController>(shared_from_this()));
    iCadeReader_->SetActive(true);
}

// Existing buffers are kept, not replaced: the port may hold a pointer to one of them while the
// views are unloaded and loaded again. The size is counted in pixels over the full row and the
// extended height, which can be more than the part shown.
void KPEmulatorController::AllocateBuffers()
{
    const size_t pixels = size_t(kBufferPixelsPerRow) * kBufferHeightExtended;
    if (!imageBuffer_)
        imageBuffer_ = std::make_unique<uint16_t[]>(pixels); // zero-filled: black until the first frame
    if (!imageBufferAlt_)
        imageBufferAlt_ = std::make_unique<uint16_t[]>(pixels);
}

void KPEmulatorController::ViewDidLoad()
{
    bufferWidth_ = kBufferWidth;
    bufferHeight_ = kBufferHeight;
    bufferHeightExtended_ = kBufferHeightExtended;
    AllocateBuffers();
    screenView_->SetImageBuffer(imageBuffer_.get(), kBufferPixelsPerRow, bufferHeightExtended_,
                               KPPixelView::kBitsPerComponent, kBufferBytesPerRow, KPPixelView::kBitmapInfoXRGB1555);
    // The view knows the whole buffer but shows only this part of it at first; flipFrontbuffer
    // sets the size anew with each frame.
    screenView_->SetShownSize(static_cast<int>(bufferWidth_), static_cast<int>(bufferHeight_));
    screenView_->AddAltImageBuffer(imageBufferAlt_.get());
    // A view loaded again after a memory warning shows the buffer it showed before.
    if (handedBuffer_ == imageBuffer_.get())
        screenView_->SetDisplayMainBuffer(false);
}

void KPEmulatorController::ViewWillAppear(bool animated)
{
    tb::Application::Shared().SetStatusBarHidden(true, tb::StatusBarAnimation::Fade);
    if (tb::NavigationController* nav = GetNavigationController())
        nav->SetNavigationBarHidden(true, true);
    LayoutForThisOrientation();
}

void KPEmulatorController::ViewDidAppear(bool animated)
{
    // These two observers live only while the screen is visible. ViewWillDisappear removes them by
    // name, which leaves the two from the constructor in place.
    auto& center = tb::NotificationCenter::Default();
    center.AddObserver(this, tb::kApplicationWillResignActiveNotification,
                       [this](const tb::Notification&) { DidBecomeInactive(); });
    center.AddObserver(this, tb::kApplicationDidBecomeActiveNotification,
                       [this](const tb::Notification&) { DidBecomeActive(); });
    // The poster, the delegates and the buffer are set before StartWithROM below, because the new
    // thread may call back or draw as soon as it runs.
    HJSetMainThreadPoster(PostToMain);
    HJSetScreenDelegate(this);
    HJSetSaveDelegate(this);
    PortDelegateOwner.store(this);
    // The core draws into the buffer the view does not show (the alternate one at the first appearance), so
    // that no frame is drawn over the picture on screen.
    handedBuffer_ = screenView_ && !screenView_->DisplayMainBuffer() ? imageBuffer_.get() : imageBufferAlt_.get();
    HJSetScreenBuffer(handedBuffer_);
    if (iCadeReader_)
        iCadeReader_->SetActive(true);
    gamepads_->Start();
    // Coming back from another screen finds the thread still running and must not start the game
    // again. After a run that has ended, the same check lets it start anew.
    if (threadState_.load() == kNoThread)
        StartWithROM(RomFileName());
}

// The game is not stopped here and the port keeps its delegates and buffer. Only the input sources
// are let go, so that a key held at this moment does not stay down in the game.
void KPEmulatorController::ViewWillDisappear(bool animated)
{
    auto& center = tb::NotificationCenter::Default();
    center.RemoveObserver(this, tb::kApplicationWillResignActiveNotification);
    center.RemoveObserver(this, tb::kApplicationDidBecomeActiveNotification);
    gamepads_->Stop();
    ReleaseKeys();
}

void KPEmulatorController::ReleaseViews()
{
    screenView_.reset();
    startButton_.reset();
    selectButton_.reset();
    aButton_.reset();
    bButton_.reset();
    xButton_.reset();
    yButton_.reset();
    lButton_.reset();
    rButton_.reset();
    dPadView_.reset();
    optionsButton_.reset();
    iCadeReader_.reset();
}

// Only the views go. The picture buffers stay, since the core may be drawing into one of them, and
// flipFrontbuffer goes on swapping them without a view.
void KPEmulatorController::ViewDidUnload() { ReleaseViews(); }

std::shared_ptr<tb::View> KPEmulatorController::PreferredFirstResponder()
{
    // While the reader is active it gets the keyboard focus, ahead of the base class's choice.
    if (iCadeReader_ && iCadeReader_->IsActive())
        return iCadeReader_;
    return tb::ViewController::PreferredFirstResponder();
}

std::shared_ptr<KPButtonView> KPEmulatorController::ButtonView(uint32_t button) const
{
    for (const auto& b : {startButton_, selectButton_, aButton_, bButton_, xButton_, yButton_, lButton_, rButton_})
        if (b && b->Button() == button)
            return b;
    return nullptr;
}

bool KPEmulatorController::ShouldAutorotateToInterfaceOrientation(tb::InterfaceOrientation o) const
{
    if (tb::Application::Shared().Idiom() == tb::InterfaceIdiom::Pad)
        return true;
    return o != tb::InterfaceOrientation::PortraitUpsideDown;
}

void KPEmulatorController::WillAnimateRotationToInterfaceOrientation(tb::InterfaceOrientation o, double duration)
{
    tb::ViewController::WillAnimateRotationToInterfaceOrientation(o, duration);
    LayoutForThisOrientation();
}

// ---- Layout ----

void KPEmulatorController::LayoutForThisOrientation()
{
    // A settings change can ask for a layout at a time when no views exist, before loading or
    // after ReleaseViews.
    if (!IsViewLoaded() || !screenView_ || !aButton_)
        return;
    tb::NavigationController* nav = GetNavigationController();
    const tb::Size bounds = nav ? nav->GetView()->Bounds().size : GetView()->Bounds().size;
    const float W = bounds.width, H = bounds.height;
    const bool pad = tb::Application::Shared().Idiom() == tb::InterfaceIdiom::Pad;
    const bool portrait = tb::IsPortrait(GetInterfaceOrientation());
    const bool fullScreen = tb::UserDefaults::Standard().BoolForKey(kp::kFullScreenKey);

    // M is the margin that keeps the controls off the edges of a large screen; bw is the button
    // pitch and d the height of the D-pad, 150 when its image could not be loaded.
    const float M = pad ? 90 : 0;
    const float bw = Trunc(aButton_->Frame().Width());
    const float d = dPadView_->GetImage().IsNull() ? 150 : dPadView_->GetImage().GetSize().height;
    const tb::Size dpadSize = dPadView_->GetImage().IsNull() ? tb::Size{150, 150} : dPadView_->GetImage().GetSize();
    const tb::Size startSize = startButton_->Frame().size;
    const float sw = startSize.width, sh = startSize.height;

    tb::Color background = kBackgroundGrey;
    tb::Rect screen;
    float SX = 0, SY = 0, alpha = 1;
    bool inRow = false;
    // The normal picture on a large screen: 256 x 224 centred over the controls' band, Start centred above
    // the D-pad's row.
    auto padNormal = [&] {
        // With W = 768, H = 1024, M = 90 and d = 150 the picture goes to x = 256 and y = (1024 -
        // 90 - 150 - 224) / 2 = 280. A Start button 44 wide goes to (362, 874).
        screen = tb::Rect(Trunc((W - 256) / 2), Trunc((H - M - d - 224) / 2), 256, 224);
        SX = Trunc((W - sw) / 2);
        SY = Trunc(H - d);
    };
    if (portrait && fullScreen)
    {
        // The full width is used and the height follows at 224 to 256: a width of 320 gives 280.
        // On a small screen the button row then starts at (5, 285), just below the picture.
        const float w = Trunc(W);
        const float h = Trunc(double(w) * 224 / 256);
        screen = tb::Rect(Trunc((W - w) / 2), 0, w, h);
        if (pad)
        {
            SX = Trunc((W - sw) / 2);
            SY = Trunc(H - d);
        }
        else
        {
            SX = 5;
            SY = h + 5;
            inRow = true;
        }
    }
    else if (portrait)
    {
        if (pad)
            padNormal();
        else
        {
            // With W = 320 the picture sits at (32, 32) and ends at y = 256, so the row at 32 +
            // 229 = 261 leaves a gap of 5. Three buttons of 44 with two gaps of 5 start at x = 89,
            // which leaves 89 on the right as well.
            const float x = Trunc((W - 256) / 2);
            screen = tb::Rect(x, x, 256, 224);
            SX = Trunc((W - 3 * sw - 10) / 2);
            SY = x + 229;
            inRow = true;
        }
    }
    else if (fullScreen)
    {
        background = tb::Color::Black();
        // Here the height leads: H = 320 gives 320 / 224 * 256 = 365 after the cut. With W = 480
        // the side strip is 57.5 wide, too narrow for the D-pad, so the controls overlap the
        // picture and are drawn half transparent.
        const float w = Trunc(double(Trunc(H)) / 224 * 256);
        screen = tb::Rect(Trunc((W - w) / 2), 0, w, Trunc(H));
        SX = SY = Trunc(((W - w) / 2 - sw) / 2);
        alpha = 0.5f;
    }
    else if (pad)
        padNormal();
    else
    {
        // With W = 480 the picture starts at x = 112, and Start is centred in that strip at (112 -
        // 44) / 2 = 34. The same number serves as its distance from the top.
        screen = tb::Rect(Trunc((W - 256) / 2), 0, 256, 224);
        SX = SY = Trunc(((W - 256) / 2 - sw) / 2);
    }

    GetView()->SetBackgroundColor(background);
    screenView_->SetFrame(screen);

    MoveTo(*startButton_, SX, SY, startSize);
    const tb::Size selectSize = selectButton_->Frame().size;
    // In a row the buttons follow each other at their width plus 5, for 44 x 24 a step of 49; in a
    // column at their height plus 5, a step of 29.
    if (inRow)
    {
        MoveTo(*selectButton_, SX + Trunc(sw + 5), SY, selectSize);
        MoveTo(*optionsButton_, SX + 2 * Trunc(sw + 5), SY, selectSize);
    }
    else
    {
        MoveTo(*selectButton_, SX, SY + Trunc(sh + 5), selectSize);
        MoveTo(*optionsButton_, SX, SY + 2 * Trunc(sh + 5), selectSize);
    }

    // The six buttons form two columns and three rows counted from the bottom right corner. With W
    // = 320, H = 480, bw = 60 and no margin, A is at (260, 420), Y at (200, 360) and L at (200,
    // 300).
    MoveTo(*aButton_, W - bw - M, H - bw - M, aButton_->Frame().size);
    MoveTo(*bButton_, W - 2 * bw - M, H - bw - M, bButton_->Frame().size);
    MoveTo(*xButton_, W - bw - M, H - 2 * bw - M, xButton_->Frame().size);
    MoveTo(*yButton_, W - 2 * bw - M, H - 2 * bw - M, yButton_->Frame().size);
    MoveTo(*lButton_, W - 2 * bw - M, H - 3 * bw - M, yButton_->Frame().size);
    MoveTo(*rButton_, W - bw - M, H - 3 * bw - M, xButton_->Frame().size);

    MoveTo(*dPadView_, M, H - d - M, dpadSize);

    // The alpha is set on each pass, so the controls become opaque again when the half-transparent
    // layout is left.
    for (const auto& v : std::initializer_list<std::shared_ptr<tb::View>>{aButton_, bButton_, xButton_, yButton_,
                                                                          lButton_, rButton_, dPadView_})
        v->SetAlpha(alpha);
}

// ---- Settings and activity ----

void KPEmulatorController::SettingsChanged()
{
    // Runs for each change notice and once from StartWithROM, so it has to work without a view:
    // the sound and frame-skip values go to the port either way.
    tb::UserDefaults& defaults = tb::UserDefaults::Standard();
    HJSetSoundEnabled(defaults.BoolForKey(kp::kSoundKey) ? 1 : 0);
    if (screenView_)
    {
        const tb::ScalingFilter filter =
            defaults.BoolForKey(kp::kSmoothScalingKey) ? tb::ScalingFilter::Linear : tb::ScalingFilter::Nearest;
        screenView_->SetMinificationFilter(filter);
        screenView_->SetMagnificationFilter(filter);
    }
    HJSetAutoFrameSkip(defaults.BoolForKey(kp::kAutoFrameskipKey) ? 1 : 0);
    const int64_t skip = defaults.IntegerForKey(kp::kFrameskipValueKey);
    // The stored 64-bit number is clamped, not just cast: -3 becomes 0, and 4294967296 becomes the
    // largest 32-bit value where a cast would wrap it to 0.
    HJSetFrameSkipValue(skip < 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(skip, UINT32_MAX)));
    // Comes after both frame-skip values are set, so that they are applied together.
    HJApplyFrameSkip();
    tb::View::Animate(0.3, [this] { LayoutForThisOrientation(); });
}

void KPEmulatorController::DidBecomeInactive()
{
    // Keys held now would never be seen released.
    ReleaseKeys();
    tb::Application& app = tb::Application::Shared();
    // The expiry handler needs the task's number, which BeginBackgroundTask returns only after the
    // handler has been made. The shared int lets the handler read the number once it is stored.
    auto task = std::make_shared<int>(0);
    *task = app.BeginBackgroundTask([task] { tb::Application::Shared().EndBackgroundTask(*task); });
    HJSetPaused(1);
    // The background task is ended only after this wait returns, so that it covers the whole time
    // the game takes to pause.
    HJWaitUntilPaused();
    app.EndBackgroundTask(*task);
}

void KPEmulatorController::DidBecomeActive()
{
    // The game stays paused until the user picks an entry of the menu. A confirmation or the settings screen
    // opened from the menu holds the game already: a second menu over them would let it run on under the
    // menu once they are answered.
    if (!pauseMenu_ || !pauseMenu_->IsInUse())
        Options();
}

void KPEmulatorController::Options()
{
    // Made at the first use and then kept, so that DidBecomeActive can ask this same menu whether
    // it is in use.
    if (!pauseMenu_)
        pauseMenu_ = std::make_shared<KPPauseMenu>(std::static_pointer_cast<KPEmulatorController>(shared_from_this()));
    pauseMenu_->Open();
}

bool KPEmulatorController::IsPauseMenuShowing() const { return pauseMenu_ && pauseMenu_->IsOpen(); }

// ---- The emulation thread ----

void KPEmulatorController::StartWithROM(const std::string& path)
{
    if (threadState_.load() != kNoThread)
        return;
    // The previous thread's body has returned; its thread object is collected here.
    if (emulationThread_.joinable())
        emulationThread_.join();
    // Missing settings get their defaults first, because SettingsChanged reads them and passes
    // them to the port before the game runs.
    KPSettingsController::SetDefaultsIfNotDefined();
    SettingsChanged();
    std::weak_ptr<KPEmulatorController> weak = std::static_pointer_cast<KPEmulatorController>(shared_from_this());
    // Kept for loadROMRunningState, which the new thread's run may reach, so it is set before the
    // thread exists.
    weakSelf_ = weak;
    // The run and pause words are set before the thread exists: a stop asked for at once (the screen closed
    // while the thread is still starting) is then never undone by the thread's own start.
    HJSetPaused(0);
    HJSetRunning(1);
    // Stored before the thread is made. A run that fails at once stores kNoThread itself, and a
    // later store here would overwrite that and block each further start.
    threadState_.store(kThreadRunning);
    emulationThread_ = std::thread([this, weak, path] { EmulationThreadMethod(weak, path); });
}

void KPEmulatorController::EmulationThreadMethod(const std::weak_ptr<KPEmulatorController>& weak, const std::string& path)
{
    // The controller outlives this body (it waits for the thread before it goes); what is posted from here
    // reaches it only while it is still there.
    std::string failure;
    // Blocks for the whole length of the game. A result of 0 is a normal end; for any other the
    // failure text is copied into the task that shows the alert.
    const int result = HJRunRom(path, &failure);
    HJSetRunning(0);
    // What SDL (the sound output) keeps for this thread goes with it.
    SDL_TLSCleanup();
    // Ended before the failure is reported: a start asked for once the report is seen is not refused.
    threadState_.store(kNoThread);
    if (result != 0)
        tb::DispatchToMain<KPEmulatorController>(weak,
                                                 [failure](KPEmulatorController& c) { c.ShowLoadFailure(failure); });
}

// Can be called more than once, as both the end of the program and the destructor do: without a
// running thread it returns at once. Otherwise it blocks the caller until the thread's body is
// over.
void KPEmulatorController::StopEmulation()
{
    if (threadState_.load() == kNoThread)
        return;
    HJSetRunning(0);
    HJWaitForEmulationEnd();
    // A thread that had not yet begun its run returns at once once it begins; its body is over after the join.
    if (emulationThread_.joinable())
        emulationThread_.join();
}

void KPEmulatorController::ShowLoadFailure(const std::string& text)
{
    // A new delegate is made for each alert and kept in a member, so that it is still there when
    // the alert is dismissed.
    failureAlertDelegate_ = std::make_shared<FailureAlertDelegate>(
        std::static_pointer_cast<KPEmulatorController>(shared_from_this()));
    // Its first line is the title, the rest ("Exiting...") the message.
    const std::string shown = text.empty() ? kLoadFailureText : text;
    // Without a line break lineEnd is npos, so substr takes the whole text as the title and the
    // message stays empty. "A\nB" gives the title "A" and the message "B".
    const size_t lineEnd = shown.find('\n');
    auto alert = tb::AlertView::Make(shown.substr(0, lineEnd),
                                     lineEnd == std::string::npos ? "" : shown.substr(lineEnd + 1),
                                     failureAlertDelegate_, tb::LocalizedString("OK"), {});
    alert->Show();
}

void KPEmulatorController::ShowStateRefused(const std::string& text)
{
    // The game waits while the message shows.
    HJSetPaused(1);
    // This delegate has no state of its own, so one object serves each refusal. Its dismissal call
    // is what undoes the pause above.
    if (!stateRefusedAlertDelegate_)
        stateRefusedAlertDelegate_ = std::make_shared<StateRefusedAlertDelegate>();
    tb::AlertView::Make(tb::LocalizedString("STATE_NOT_LOADED"), text, stateRefusedAlertDelegate_,
                        tb::LocalizedString("OK"), {})
        ->Show();
}

void KPEmulatorController::LeaveScreen()
{
    tb::Application::Shared().SetStatusBarHidden(false, tb::StatusBarAnimation::Fade);
    tb::NavigationController* nav = GetNavigationController();
    if (nav)
        nav->SetNavigationBarHidden(false, true);
    // A screen that was pushed is popped and one that was presented is dismissed. The first
    // controller of a stack cannot be popped, so if it was not presented either, its window is
    // closed.
    if (nav && nav->ViewControllers().size() > 1)
        nav->PopViewController(true);
    else if (PresentingViewController())
        DismissViewController(true);
    else if (tb::Window* window = IsViewLoaded() ? GetView()->GetWindow() : nullptr)
        window->Widget()->close();
}

// ---- The port's call-backs ----

void KPEmulatorController::flipFrontbuffer(const HJFrame& frame)
{
    uint16_t* main = imageBuffer_.get();
    uint16_t* alt = imageBufferAlt_.get();
    // A frame in a buffer that is not one of this controller's two is ignored, so a foreign
    // pointer never gets into the swap.
    if (!main || !alt || (frame.buffer != main && frame.buffer != alt))
        return;
    const bool showMain = frame.buffer == main;
    // The two buffers trade places: when the frame is in the alternate one, the view shows that
    // and the core gets the main one to draw next. This happens without a view as well, which is
    // why ViewDidLoad looks at handedBuffer_ to choose what to show.
    handedBuffer_ = showMain ? alt : main;
    HJSetScreenBuffer(handedBuffer_);
    if (screenView_)
    {
        screenView_->SetDisplayMainBuffer(showMain);
        screenView_->SetShownSize(frame.width, frame.height);
        screenView_->Display();
    }
}

void KPEmulatorController::loadROMRunningState()
{
    KPLog("Loading running state...");
    const std::string rom = RomFileName();
    const std::string initial = InitialSaveFileName();
    // A game started from a state file starts from that file's slot ("Game.001.frz" is slot 1).
    const int slot = initial.empty() ? 0 : KPSaveManager::SlotOfStateFileName(initial);
    std::string refusal;
    // Slot 0 stands for no slot, and the game's own running state is loaded instead.
    if (slot != 0)
        KPSaveManager::LoadStateForROMNamed(rom, slot, &refusal);
    else
        KPSaveManager::LoadRunningStateForROMNamed(rom, &refusal);
    // The alert has to be made on the main thread, so the text is copied into a task posted there;
    // the task reaches the controller only while it still exists.
    if (!refusal.empty())
        tb::DispatchToMain<KPEmulatorController>(
            weakSelf_, [refusal](KPEmulatorController& c) { c.ShowStateRefused(refusal); });
    KPLog("Loaded!");
}

void KPEmulatorController::saveROMRunningState()
{
    KPLog("Saving running state...");
    KPSaveManager::SaveRunningStateForROMNamed(RomFileName());
    KPLog("Saved!");
}

// ---- Keys, the cabinet ----

std::optional<uint32_t> KPEmulatorController::ButtonForICadeState(uint32_t state)
{
    // Whole values are compared, not single bits. A value that matches no case gives nullopt, and
    // ButtonDown and ButtonUp then record the state but send nothing to the port.
    switch (state)
    {
    case KPiCadeJoystickUp:
        return HJButtonUp;
    case KPiCadeJoystickRight:
        return HJButtonRight;
    case KPiCadeJoystickDown:
        return HJButtonDown;
    case KPiCadeJoystickLeft:
        return HJButtonLeft;
    case KPiCadeButton1:
        return HJButtonX;
    case KPiCadeButton2:
        return HJButtonB;
    case KPiCadeButton3:
        return HJButtonA;
    case KPiCadeButton4:
        return HJButtonStart;
    case KPiCadeButton5:
        return HJButtonY;
    case KPiCadeButton6:
        return HJButtonSelect;
    case KPiCadeButton7:
        return HJButtonL;
    case KPiCadeButton8:
        return HJButtonR;
    default:
        return std::nullopt;
    }
}

void KPEmulatorController::ButtonDown(uint32_t state)
{
    SetStateForButton(1, state);
    if (auto button = ButtonForICadeState(state))
        HJPressButton(*button);
}

void KPEmulatorController::ButtonUp(uint32_t state)
{
    SetStateForButton(0, state);
    if (auto button = ButtonForICadeState(state))
        HJReleaseButton(*button);
}

bool KPEmulatorController::KeyPressed(QKeyEvent& event)
{
    std::optional<uint32_t> button = KPKeyboardButton(event);
    // Repeats from a held key and keys without a button are swallowed: the result is true on each
    // path, here and in KeyReleased.
    if (!button || event.isAutoRepeat() || keysHeld_.count(event.key()))
        return true;
    // Two keys may stand for the same button. The button is pressed for the first key only; the
    // second is just added to keysHeld_, so that the button stays down until both are up.
    bool held = false;
    for (const auto& [key, b] : keysHeld_)
        held |= b == *button;
    keysHeld_[event.key()] = *button;
    if (!held)
        HJPressButton(*button);
    return true;
}

bool KPEmulatorController::KeyReleased(QKeyEvent& event)
{
    // The button is taken from the stored press, not worked out again from the event, so the
    // release matches the press even if the key would now give another button.
    auto it = keysHeld_.find(event.key());
    if (it == keysHeld_.end() || event.isAutoRepeat())
        return true;
    const uint32_t button = it->second;
    keysHeld_.erase(it);
    for (const auto& [key, b] : keysHeld_)
        if (b == button)
            return true;
    HJReleaseButton(button);
    return true;
}

void KPEmulatorController::ReleaseKeys()
{
    // Collects the buttons already let go as bits, so that two keys held for Up (0x0001) cause one
    // release.
    uint32_t released = 0;
    for (const auto& [key, button] : keysHeld_)
        if (!(released & button))
        {
            HJReleaseButton(button);
            released |= button;
        }
    // With the map empty, a key-up event that still arrives for one of these keys finds no entry
    // and releases nothing a second time.
    keysHeld_.clear();
}
