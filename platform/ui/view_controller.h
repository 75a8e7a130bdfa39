// View controllers: a screen's view (made by LoadView, from the interface file named after the controller
// when it has one), its lifecycle calls, its title and navigation item, child controllers, and modal
// presentation.
//
// Lifecycle: ViewDidLoad once the view exists; ViewWillAppear / ViewDidAppear and ViewWillDisappear /
// ViewDidDisappear around every time the view joins or leaves the window (as a navigation stack's top, a
// modal screen, or the window's root); ViewDidUnload when a memory warning releases a view that is not
// shown. Each call has the animated flag of the change.
//
// The keyboard: the screen on top of a window takes it when it has appeared and when what was presented over
// it (a controller, an alert, a sheet) goes (Window::FocusTopScreen).
#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/bar_button_item.h"
#include "platform/ui/view.h"

namespace tb
{

class NavigationController;
class Window;

enum class InterfaceOrientation
{
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4
};
inline bool IsPortrait(InterfaceOrientation o)
{
    return o == InterfaceOrientation::Portrait || o == InterfaceOrientation::PortraitUpsideDown;
}

enum class ModalPresentationStyle
{
    FullScreen, // covers the window
    FormSheet,  // a centred panel over a dimmed window
    PageSheet,
};

enum class ModalTransitionStyle
{
    CoverVertical,
    FlipHorizontal,
    CrossDissolve,
};

class ViewController : public Responder, public std::enable_shared_from_this<ViewController>
{
  public:
    ViewController();
    // A controller whose view comes from the interface file of that name.
    explicit ViewController(std::string interfaceName);
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    const std::string& InterfaceName() const { return interfaceName_; }

    // The view, loaded (LoadView, then ViewDidLoad) on first use.
    std::shared_ptr<View> GetView();
    bool IsViewLoaded() const { return view_ != nullptr; }
    void SetView(std::shared_ptr<View> view);

    // Makes the view: from the interface file (its views by name become outlets), or an empty view.
    virtual void LoadView();
    virtual void ViewDidLoad() {}
    virtual void ViewWillAppear(bool animated) {}
    virtual void ViewDidAppear(bool animated) {}
    virtual void ViewWillDisappear(bool animated) {}
    virtual void ViewDidDisappear(bool animated) {}
    virtual void ViewDidUnload() {}
    // Releases the view (then ViewDidUnload) when it is not in a window.
    virtual void DidReceiveMemoryWarning();

    // A view or bar button item of the interface file, by its object name.
    template <typename T = View>
    std::shared_ptr<T> Outlet(const std::string& name) const
    {
        auto it = outlets_.find(name);
        return it == outlets_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
    }
    std::shared_ptr<BarButtonItem> ItemOutlet(const std::string& name) const;

    const std::string& Title() const { return title_; }
    virtual void SetTitle(const std::string& title);
    NavigationItem& GetNavigationItem() { return navigationItem_; }
    // Re-reads the navigation item into the bar (after changing its buttons).
    void NavigationItemChanged();
    const std::vector<std::shared_ptr<BarButtonItem>>& ToolbarItems() const { return toolbarItems_; }
    void SetToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items);

    // Containment.
    ViewController* ParentViewController() const { return parent_; }
    NavigationController* GetNavigationController() const;
    // Whether this controller is on its navigation controller's stack (no longer, while it is being popped).
    bool IsOnNavigationStack() const;
    const std::vector<std::shared_ptr<ViewController>>& ChildViewControllers() const { return children_; }
    void AddChildViewController(const std::shared_ptr<ViewController>& child);
    void RemoveFromParentViewController();
    virtual void WillMoveToParentViewController(ViewController* parent) {}
    virtual void DidMoveToParentViewController(ViewController* parent) {}

    // Modal presentation. Presenting over a controller that already presents one presents over that one.
    void PresentViewController(std::shared_ptr<ViewController> controller, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this controller presents, or, when it presents nothing, itself from its presenter.
    void DismissViewController(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> PresentedViewController() const { return presented_; }
    // The controller that presents this one (or the container holding it).
    ViewController* PresentingViewController() const;
    ModalPresentationStyle PresentationStyle() const { return presentationStyle_; }
    void SetModalPresentationStyle(ModalPresentationStyle s) { presentationStyle_ = s; }
    ModalTransitionStyle TransitionStyle() const { return transitionStyle_; }
    void SetModalTransitionStyle(ModalTransitionStyle s) { transitionStyle_ = s; }
    bool IsModalInPopover() const { return modalInPopover_; }
    void SetModalInPopover(bool on) { modalInPopover_ = on; }
    bool WantsFullScreenLayout() const { return wantsFullScreenLayout_; }
    void SetWantsFullScreenLayout(bool on) { wantsFullScreenLayout_ = on; }

    // Orientation: the window's shape (landscape when wider than tall) when the controller accepts it.
    virtual bool ShouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const
    {
        return o == InterfaceOrientation::Portrait;
    }
    InterfaceOrientation GetInterfaceOrientation() const { return orientation_; }
    virtual void WillAnimateRotationToInterfaceOrientation(InterfaceOrientation o, double duration) {}
    virtual void DidRotateFromInterfaceOrientation(InterfaceOrientation from) {}

    // The view that takes the keyboard when this screen comes to the top of its window: the view by default.
    virtual std::shared_ptr<View> PreferredFirstResponder() { return GetView(); }

    // Whether the view is in a window and has appeared (or is appearing).
    bool IsVisible() const { return appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing; }

    // Appearance calls, made by containers and the window: once per change, in order; a container passes
    // them to the children it shows.
    void BeginAppearanceTransition(bool appearing, bool animated);
    void EndAppearanceTransition();

    // Follows the window's orientation (the window calls it when its shape changes).
    void WindowOrientationChanged(InterfaceOrientation o, double duration);

    // Whether a child whose view joins or leaves the window while this controller is shown gets its
    // appearance calls by itself (true); containers that give them in their own order say false.
    virtual bool ForwardsChildAppearanceAutomatically() const { return true; }
    // The view joined (true) or left a window.
    void ViewWindowChanged(bool inWindow);

  protected:
    // The children whose appearance follows this controller's (by default those whose view is shown in
    // this controller's view).
    virtual std::vector<ViewController*> ChildrenShown();

  private:
    friend class NavigationController;
    friend class Window;
    enum class Appearance
    {
        Disappeared,
        Appearing,
        Appeared,
        Disappearing
    };
    void FinishPresentation(std::shared_ptr<ViewController> controller, bool animated,
                            std::function<void()> completion);

    std::string interfaceName_;
    std::shared_ptr<View> view_;
    std::map<std::string, std::shared_ptr<View>> outlets_;
    std::map<std::string, std::shared_ptr<BarButtonItem>> itemOutlets_;
    std::string title_;
    NavigationItem navigationItem_;
    std::vector<std::shared_ptr<BarButtonItem>> toolbarItems_;
    ViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::shared_ptr<ViewController> presented_;
    ViewController* presenting_ = nullptr;
    std::shared_ptr<View> modalLayer_; // the dimming layer a presented controller's view lies on
    QPointer<QWidget> focusBefore_;    // what had the keyboard when this controller was presented
    ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::FullScreen;
    ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::CoverVertical;
    bool modalInPopover_ = false;
    bool wantsFullScreenLayout_ = false;
    bool transitioning_ = false;
    Appearance appearance_ = Appearance::Disappeared;
    bool appearanceAnimated_ = false;
    InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
};

} // namespace tb
