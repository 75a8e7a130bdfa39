// A window: a resizable desktop window (HiDPI through Qt's device-independent pixels) whose content is
// the root view controller's view, kept filling the window.
//
// The keyboard: the screen on top holds it (FocusTopScreen); Alt+Left goes back in the navigation controller
// of the screen that has it, wherever the focus is inside the window, unless the focused widget keeps the key
// or an alert or sheet is up.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/view.h"

class QShortcut;

namespace tb
{

class NavigationController;
class ViewController;

class Window : public View
{
  public:
    explicit Window(Rect frame = Rect(0, 0, 1024, 768));
    ~Window() override;

    void SetRootViewController(std::shared_ptr<ViewController> controller);
    std::shared_ptr<ViewController> RootViewController() const { return root_; }

    // Shows the window and makes it the application's key window.
    void MakeKeyAndVisible();
    bool IsKeyWindow() const;
    void SetTitle(const std::string& title);

    // Resizes the window (the desktop can too; the content follows either way).
    void SetFrame(Rect frame) override;

    // The controller at the top of the modal chain, or the root (where alerts and sheets are laid).
    ViewController* TopmostController() const;
    // The layer alerts and sheets are put on: the window's last subview stays above the content.
    void AddOverlay(const std::shared_ptr<View>& overlay);

    // Gives the keyboard to the screen on top (TopmostController): back to `previous` when that is a widget
    // of the screen that takes the focus, else to the screen's preferred first responder unless the focus is
    // in it already; a widget that takes no focus hands it to the first widget inside it that Tab would reach.
    // Nothing while an alert or a sheet is up over the window: it calls this when it goes.
    void FocusTopScreen(QWidget* previous = nullptr);
    // The navigation controller the keyboard's way back would pop now, or null.
    NavigationController* BackNavigation() const;

  protected:
    void TopLevelResized(Size size) override;
    bool CloseRequested() override;

  private:
    std::shared_ptr<ViewController> root_;
    QShortcut* back_ = nullptr; // owned by the widget
};

} // namespace tb
