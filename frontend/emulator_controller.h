// The emulator screen: a full-window controller that owns the two screen buffers and shows them through the
// pixel view, places the on-screen controls, runs the one emulation thread (the port's run entry), takes the
// port's call-backs (the flip on the main thread, the running state on the emulation thread), pauses the game
// when the application stops being active, and re-applies the settings when they change.
//
// Input: the on-screen controls (touch or mouse), the keyboard and an iCade cabinet (frontend/key_input.h)
// and gamepads (frontend/gamepads.h), all into the port's HJPressButton / HJReleaseButton.
//
// Threads: everything runs on the main thread except the emulation thread's body and the running-state
// operations it calls. The controller stops its game (and waits for the thread) before it goes away, and
// when the application terminates (the window was closed): the thread's stop saves the battery RAM and the
// running state.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "frontend/controls.h"
#include "frontend/key_input.h"
#include "frontend/pixel_view.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"
#include "port/frames.h"

class KPGamepadInput;
class KPPauseMenu;

class KPEmulatorController : public tb::ViewController,
                             public HJScreenDelegate,
                             public HJSaveDelegate,
                             public KPiCadeEventDelegate
{
  public:
    // The screen buffers: 512 x 478 pixels of 16 bits, rows of 1,024 bytes, room for hi-res and interlaced
    // frames; a normal frame is the top-left 256 x 224.
    static constexpr uint32_t kBufferPixelsPerRow = 512;
    static constexpr uint32_t kBufferBytesPerRow = 1024;
    static constexpr uint32_t kBufferWidth = 256;
    static constexpr uint32_t kBufferHeight = 224;
    static constexpr uint32_t kBufferHeightExtended = 478;
    // The text shown when the game cannot be started and the run gave none of its own.
    static constexpr const char* kLoadFailureText = "Error opening the ROM file.";

    KPEmulatorController();
    ~KPEmulatorController() override;

    // The local path of the ROM file; set before the screen is shown.
    std::string RomFileName() const;
    void SetRomFileName(const std::string& path);
    // The name of a state file to start from; empty for the running state.
    std::string InitialSaveFileName() const;
    void SetInitialSaveFileName(const std::string& name);

    // Starts the emulation thread on the ROM, unless one runs already.
    void StartWithROM(const std::string& path);
    // Whether this screen's emulation thread exists (from its start until its run has returned; a failure is
    // reported after that).
    bool HasEmulationThread() const { return threadState_.load() != kNoThread; }

    // HJScreenDelegate (main thread): shows the frame the core has just finished and hands the core the other
    // buffer.
    void flipFrontbuffer(const HJFrame& frame) override;
    // HJSaveDelegate (emulation thread): the running state.
    void loadROMRunningState() override;
    void saveROMRunningState() override;

    // Places every view for the window's size and shape, the device idiom and the full-screen setting.
    void LayoutForThisOrientation();
    // Re-reads the settings: sound, scaling filter, frame skip, and the layout (animated).
    void SettingsChanged();
    // The application stops or starts being active.
    void DidBecomeInactive();
    void DidBecomeActive();
    // The menu button: pauses the game and opens the pause menu (frontend/pause_menu.h).
    void Options();
    bool IsPauseMenuShowing() const;
    // A state of another image was refused: its message shows ("State Not Loaded" over the text), the game
    // waits until it is answered.
    void ShowStateRefused(const std::string& text);
    // The pause menu (null until it first opens).
    const std::shared_ptr<KPPauseMenu>& PauseMenu() const { return pauseMenu_; }
    // Leaves the screen: back to the screen that opened it, or, when there is none, the window closes.
    void LeaveScreen();

    // The on-screen buttons: the small pill buttons (Start, Select) and the face and shoulder buttons.
    static std::shared_ptr<KPButtonView> SmallButtonWithButton(uint32_t button);
    std::shared_ptr<KPButtonView> ButtonWithButton(uint32_t button) const;

    // KPiCadeEventDelegate: the cabinet's state bits, mapped to joypad buttons.
    void ButtonDown(uint32_t state) override;
    void ButtonUp(uint32_t state) override;
    void SetStateForButton(int state, uint32_t button) {}
    // The joypad button (HJButtonId) of one cabinet state bit; none for anything else.
    static std::optional<uint32_t> ButtonForICadeState(uint32_t state);

    // The views (null before the view is loaded).
    const std::shared_ptr<KPPixelView>& ScreenView() const { return screenView_; }
    std::shared_ptr<KPButtonView> ButtonView(uint32_t button) const;
    const std::shared_ptr<KPDPadView>& DPadView() const { return dPadView_; }
    const std::shared_ptr<tb::Button>& OptionsButton() const { return optionsButton_; }
    const std::shared_ptr<KPiCadeReaderView>& ICadeReader() const { return iCadeReader_; }
    uint16_t* ImageBuffer() const { return imageBuffer_.get(); }
    uint16_t* AltImageBuffer() const { return imageBufferAlt_.get(); }
    KPGamepadInput& Gamepads() { return *gamepads_; }

    // tb::ViewController
    void LoadView() override;
    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    void ViewDidAppear(bool animated) override;
    void ViewWillDisappear(bool animated) override;
    void ViewDidUnload() override;
    bool ShouldAutorotateToInterfaceOrientation(tb::InterfaceOrientation o) const override;
    void WillAnimateRotationToInterfaceOrientation(tb::InterfaceOrientation o, double duration) override;
    // The keyboard goes to the cabinet reader, which passes the keyboard's keys on to the controller.
    std::shared_ptr<tb::View> PreferredFirstResponder() override;
    // The keyboard's buttons; the game screen keeps every key to itself.
    bool KeyPressed(QKeyEvent& event) override;
    bool KeyReleased(QKeyEvent& event) override;

  private:
    enum ThreadState : int
    {
        kNoThread = 0,
        kThreadRunning = 1, // from StartWithROM until the thread's run has returned
    };
    class FailureAlertDelegate;
    class StateRefusedAlertDelegate;

    void EmulationThreadMethod(const std::weak_ptr<KPEmulatorController>& weak, const std::string& path);
    // Stops the game and waits for the thread (the stop saves); nothing when no thread of this screen runs.
    void StopEmulation();
    // The run's own failure text (HJRunRom), or kLoadFailureText when it gave none.
    void ShowLoadFailure(const std::string& text);
    void ReleaseKeys();
    void AllocateBuffers();
    void ReleaseViews();

    std::shared_ptr<KPPauseMenu> pauseMenu_;
    std::shared_ptr<KPPixelView> screenView_;
    uint32_t bufferWidth_ = 0;
    uint32_t bufferHeight_ = 0;
    uint32_t bufferHeightExtended_ = 0;
    std::unique_ptr<uint16_t[]> imageBuffer_;
    std::unique_ptr<uint16_t[]> imageBufferAlt_;
    uint16_t* handedBuffer_ = nullptr; // the buffer last handed to the core
    std::atomic<int> threadState_{kNoThread};
    std::thread emulationThread_;
    std::shared_ptr<KPButtonView> startButton_, selectButton_;
    std::shared_ptr<KPButtonView> aButton_, bButton_, xButton_, yButton_, lButton_, rButton_;
    std::shared_ptr<KPDPadView> dPadView_;
    std::shared_ptr<tb::Button> optionsButton_;
    std::shared_ptr<KPiCadeReaderView> iCadeReader_;
    std::unique_ptr<KPGamepadInput> gamepads_;
    std::shared_ptr<FailureAlertDelegate> failureAlertDelegate_;
    std::shared_ptr<StateRefusedAlertDelegate> stateRefusedAlertDelegate_;
    std::weak_ptr<KPEmulatorController> weakSelf_; // set before the emulation thread starts, read by it
    std::map<int, uint32_t> keysHeld_; // keyboard key -> the button it holds

    mutable std::mutex namesLock_; // the names are read on the emulation thread
    std::string romFileName_;
    std::string initialSaveFileName_;
};
