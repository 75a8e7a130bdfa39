// A window: a resizable desktop window (HiDPI through Qt's device-independent pixels) whose content is
// the root view controller's view, kept filling the window.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/view.h"

namespace tb
{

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

  protected:
    void TopLevelResized(Size size) override;
    bool CloseRequested() override;

  private:
    std::shared_ptr<ViewController> root_;
};

} // namespace tb
