// The navigation controller: a stack of view controllers under a navigation bar (title, back button, left
// and right buttons of the top controller's navigation item) with an optional toolbar at the bottom.
// Pushing and popping, animated or not, give the lifecycle calls in the phone's order: the leaving
// controller's ViewWillDisappear and the arriving one's ViewWillAppear, then (after the slide)
// ViewDidDisappear and ViewDidAppear. A popped controller is already off the stack when it is told it
// will disappear. Keys: Alt+Left or Backspace (outside text) goes back.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace tb
{

enum class BarStyle
{
    Default,
    Black,
    BlackTranslucent
};

// A bar of bar button items (flexible spaces share the room left).
class Toolbar : public View
{
  public:
    explicit Toolbar(Rect frame = {});
    void SetItems(std::vector<std::shared_ptr<BarButtonItem>> items);
    const std::vector<std::shared_ptr<BarButtonItem>>& Items() const { return items_; }
    void SetBarStyle(BarStyle s);
    void LayoutSubviews() override;
    void DrawRect(QPainter& painter, Rect rect) override;

  private:
    std::vector<std::shared_ptr<BarButtonItem>> items_;
    std::vector<std::shared_ptr<View>> itemViews_;
    BarStyle style_ = BarStyle::Default;
};

// Makes the button that shows a bar button item (navigation bars and toolbars).
std::shared_ptr<View> MakeBarButtonView(const std::shared_ptr<BarButtonItem>& item, bool back = false);

class NavigationBar : public View
{
  public:
    explicit NavigationBar(Rect frame = {});
    void SetContents(const std::string& title, const std::shared_ptr<BarButtonItem>& left,
                     const std::shared_ptr<BarButtonItem>& right, const std::string& backTitle, bool showBack,
                     std::function<void()> back);
    const std::shared_ptr<Label>& TitleLabel() const { return title_; }
    // The buttons shown (tests and keyboard): null when absent.
    std::shared_ptr<Button> BackButton() const { return back_; }
    std::shared_ptr<View> LeftView() const { return left_; }
    std::shared_ptr<View> RightView() const { return right_; }
    void SetBarStyle(BarStyle s);
    void LayoutSubviews() override;
    void DrawRect(QPainter& painter, Rect rect) override;

  private:
    std::shared_ptr<Label> title_;
    std::shared_ptr<Button> back_;
    std::shared_ptr<View> left_, right_;
    BarStyle style_ = BarStyle::Default;
};

class NavigationController : public ViewController
{
  public:
    static constexpr float kBarHeight = 44;
    static constexpr double kTransitionDuration = 0.35;

    explicit NavigationController(std::shared_ptr<ViewController> root);
    ~NavigationController() override;

    const std::vector<std::shared_ptr<ViewController>>& ViewControllers() const { return stack_; }
    std::shared_ptr<ViewController> TopViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
    // The top controller, or what it presents modally.
    std::shared_ptr<ViewController> VisibleViewController() const;

    void PushViewController(std::shared_ptr<ViewController> controller, bool animated);
    std::shared_ptr<ViewController> PopViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> PopToViewController(const ViewController* controller, bool animated);
    std::vector<std::shared_ptr<ViewController>> PopToRootViewController(bool animated);
    void SetViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);

    bool IsNavigationBarHidden() const { return barHidden_; }
    void SetNavigationBarHidden(bool hidden, bool animated);
    bool IsToolbarHidden() const { return toolbarHidden_; }
    void SetToolbarHidden(bool hidden, bool animated);
    const std::shared_ptr<NavigationBar>& GetNavigationBar();
    const std::shared_ptr<Toolbar>& GetToolbar();
    // Whether a push or pop is still sliding.
    bool IsTransitioning() const { return transition_ != nullptr; }
    // Whether the keyboard's way back (Alt+Left, Backspace) pops now: the bar is shown with its back button.
    bool CanGoBack() const;

    void LoadView() override;
    bool ShouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const override;
    bool KeyPressed(QKeyEvent& event) override;
    bool ForwardsChildAppearanceAutomatically() const override { return false; }
    // The shown screen's.
    std::shared_ptr<View> PreferredFirstResponder() override;

    // Re-reads the top controller's title and items into the bars.
    void RefreshBars();

  protected:
    std::vector<ViewController*> ChildrenShown() override;

  private:
    struct Transition;
    void Replace(std::vector<std::shared_ptr<ViewController>> next, bool animated, int direction);
    void FinishTransition();
    Rect ContentFrame() const;
    void LayoutBars(bool animated);

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<Toolbar> toolbar_;
    std::shared_ptr<View> content_;
    std::shared_ptr<ViewController> shown_; // whose view is in the content area
    std::unique_ptr<Transition> transition_;
    bool barHidden_ = false;
    bool toolbarHidden_ = true;
};

} // namespace tb
