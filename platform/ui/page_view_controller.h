// A page view controller: one page (a view controller) at a time, turned forward or back with the pages
// its data source gives before and after the current one, the spine at the left. A turn folds the page
// along a moving vertical line (the page-curl style; drawn by PageFoldView) in kTurnDuration on the run
// loop's clock. The user turns pages with Right/Left (also Page Down/Up and Space), with a click in the
// outer fifth of either side, or by dragging sideways: the fold follows the finger, and a drag let go past
// half the width completes the turn, a shorter one springs back. Taps elsewhere go on to the controllers
// below.
//
// The delegate hears WillTransitionToViewControllers when a turn starts and DidFinishAnimating when a
// user's turn ends, with completed false for a drag that sprang back. The pages get their appearance
// calls when a turn is committed (at once for keys and clicks, when a drag is let go past half the width);
// a turn that springs back gives none.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/view_controller.h"

namespace tb
{

class PageViewController;
class PageFoldView;
class Timer;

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
    ~PageViewController() override;

    void SetDataSource(std::weak_ptr<PageViewControllerDataSource> ds) { dataSource_ = std::move(ds); }
    void SetDelegate(std::weak_ptr<PageViewControllerDelegate> d) { delegate_ = std::move(d); }
    PageTransitionStyle TransitionStyle() const { return style_; }

    // The page shown (one, or none before the first is set).
    const std::vector<std::shared_ptr<ViewController>>& ViewControllers() const { return pages_; }
    // Shows the page; animated, the current page folds away forward, or the new one folds back over it.
    // A turn under way is finished first.
    void SetViewControllers(std::vector<std::shared_ptr<ViewController>> pages, PageNavigationDirection direction,
                            bool animated, std::function<void(bool)> completion = {});

    // What the user's turns do: ask the data source, tell the delegate, turn. False when there is no page.
    bool TurnForward();
    bool TurnBackward();
    bool IsTurning() const { return turn_ != nullptr; }
    // How far the turn under way has gone (0 to 1), or 0.
    float TurnProgress() const;

    // A sideways drag as the user makes it (also what mouse drags on the pages call): begins at x, moves to
    // x, ends. Points are in the pages' view.
    void DragBegan(float x);
    void DragMoved(float x);
    void DragEnded(float x);

    void LoadView() override;
    bool KeyPressed(QKeyEvent& event) override;
    bool ShouldAutorotateToInterfaceOrientation(InterfaceOrientation) const override { return true; }
    bool ForwardsChildAppearanceAutomatically() const override { return false; }

  protected:
    std::vector<ViewController*> ChildrenShown() override;

  private:
    class Surface;
    struct Turn;
    bool UserTurn(bool forward, bool interactive);
    void Begin(std::shared_ptr<ViewController> page, bool forward, bool animated, bool byUser, bool interactive,
               std::function<void(bool)> completion);
    void Commit(Turn& turn);
    void AnimateTo(float target);
    void Tick();
    void Finish(bool completed);

    PageTransitionStyle style_;
    std::weak_ptr<PageViewControllerDataSource> dataSource_;
    std::weak_ptr<PageViewControllerDelegate> delegate_;
    std::vector<std::shared_ptr<ViewController>> pages_;
    std::unique_ptr<Turn> turn_;
    // The drag in progress: where it began, and whether it turns (a drag that found no page does not).
    float dragStart_ = 0;
    bool dragging_ = false;
};

} // namespace tb
