// A page view controller: one page (a view controller) at a time, turned forward or back with the pages
// its data source gives before and after the current one. The page-curl style is shown as a slide over
// the current page. The user turns pages with Right/Left (also Page Down/Up and Space), with a click near
// the right or left edge, or by dragging sideways; a tap elsewhere goes on to the controllers below.
// Each turn gives the pages their appearance calls, as a navigation does.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/view_controller.h"

namespace tb
{

class PageViewController;

enum class PageTransitionStyle
{
    PageCurl,
    Scroll
};

enum class PageNavigationDirection
{
    Forward,
    Reverse
};

class PageViewControllerDataSource
{
  public:
    virtual ~PageViewControllerDataSource() = default;
    virtual std::shared_ptr<ViewController> ViewControllerBefore(PageViewController& pages, ViewController& page) = 0;
    virtual std::shared_ptr<ViewController> ViewControllerAfter(PageViewController& pages, ViewController& page) = 0;
};

class PageViewControllerDelegate
{
  public:
    virtual ~PageViewControllerDelegate() = default;
    virtual void WillTransitionToViewControllers(PageViewController& pages,
                                                 const std::vector<std::shared_ptr<ViewController>>& next) {}
    virtual void DidFinishAnimating(PageViewController& pages, bool finished,
                                    const std::vector<std::shared_ptr<ViewController>>& previous, bool completed) {}
};

class PageViewController : public ViewController
{
  public:
    static constexpr double kTurnDuration = 0.35;

    PageViewController(PageTransitionStyle style = PageTransitionStyle::PageCurl);

    void SetDataSource(std::weak_ptr<PageViewControllerDataSource> ds) { dataSource_ = std::move(ds); }
    void SetDelegate(std::weak_ptr<PageViewControllerDelegate> d) { delegate_ = std::move(d); }
    PageTransitionStyle TransitionStyle() const { return style_; }

    // The page shown (one, or none before the first is set).
    const std::vector<std::shared_ptr<ViewController>>& ViewControllers() const { return pages_; }
    // Shows the page; animated, it slides in from the side the direction names.
    void SetViewControllers(std::vector<std::shared_ptr<ViewController>> pages, PageNavigationDirection direction,
                            bool animated, std::function<void(bool)> completion = {});

    // What the user's turns do: ask the data source, tell the delegate, turn. False when there is no page.
    bool TurnForward();
    bool TurnBackward();
    bool IsTurning() const { return turning_; }

    void LoadView() override;
    bool KeyPressed(QKeyEvent& event) override;
    bool ShouldAutorotateToInterfaceOrientation(InterfaceOrientation) const override { return true; }
    bool ForwardsChildAppearanceAutomatically() const override { return false; }

  protected:
    std::vector<ViewController*> ChildrenShown() override;

  private:
    class Surface;
    bool Turn(bool forward);
    void Show(std::shared_ptr<ViewController> page, PageNavigationDirection direction, bool animated, bool byUser,
              std::function<void(bool)> completion);

    PageTransitionStyle style_;
    std::weak_ptr<PageViewControllerDataSource> dataSource_;
    std::weak_ptr<PageViewControllerDelegate> delegate_;
    std::vector<std::shared_ptr<ViewController>> pages_;
    bool turning_ = false;
};

} // namespace tb
