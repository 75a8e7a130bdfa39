/*
 * Shows one child page at a time and draws each visible turn as a fold over two still pictures.
 * Touches, keys and SetViewControllers all lead to Begin, which makes the single Turn held in
 * turn_. A click, key or call commits at once; a drag moves the fold first and commits only if let
 * go past halfway. Commit swaps pages_ and starts the appearance calls, a timer then drives Tick,
 * and Finish removes the leaving page and reports the result. While turn_ is set, further user
 * turns are refused.
 */
#include "platform/ui/page_view_controller.h"

#include <QKeyEvent>
#include <algorithm>
#include <cmath>

#include "platform/services/clock.h"
#include "platform/ui/page_fold_view.h"

namespace tb
{

// A turn under way: the pages, the fold that shows it, and the animation that drives it.
struct PageViewController::Turn
{
    // from is null when no page was set before. Holding both here keeps them alive through the
    // last calls in Finish, after one has left its parent.
    std::shared_ptr<ViewController> from, to;
    std::vector<std::shared_ptr<ViewController>> previous;
    bool forward = true;
    bool byUser = false;
    bool committed = false;    // the pages have had their appearance calls begun
    // Set only if the controller was visible at commit, so Finish ends just the appearance calls
    // that were begun.
    bool appearanceGiven = false;
    std::shared_ptr<PageFoldView> fold; // null when the turn is not shown (not animated, or not visible)
    std::function<void(bool)> completion;
    float progress = 0;        // of the fold: 0 the turning page lies flat, 1 it has turned over
    float animFrom = 0, animTo = 0;
    double animStart = 0, animDuration = 0;
    std::shared_ptr<Timer> timer;
};

// The pages' ground: clicks in the outer fifths and sideways drags turn pages; other touches go on.
class PageViewController::Surface : public View
{
  public:
    explicit Surface(PageViewController* owner) : owner_(owner) {}

    void TouchesBegan(const TouchSet& t, TouchEvent& e) override
    {
        start_ = t.empty() ? Point{} : t.front().LocationInView(this);
        dragging_ = false;
        View::TouchesBegan(t, e);
    }
    void TouchesMoved(const TouchSet& t, TouchEvent& e) override
    {
        if (t.empty())
            return View::TouchesMoved(t, e);
        Point p = t.front().LocationInView(this);
        float dx = p.x - start_.x, dy = p.y - start_.y;
        // Sideways movement must pass 10 and outweigh the vertical: (12, 5) starts a drag, (12,
        // 20) does not. Once begun, it stays a drag whatever its later direction.
        if (!dragging_ && std::fabs(dx) > 10 && std::fabs(dx) > std::fabs(dy))
        {
            dragging_ = true;
            // The start of the touch, not the present point, so the movement spent on reaching the
            // threshold counts towards the turn.
            owner_->DragBegan(start_.x);
        }
        if (dragging_)
            owner_->DragMoved(p.x);
        else
            View::TouchesMoved(t, e);
    }
    void TouchesEnded(const TouchSet& t, TouchEvent& e) override
    {
        if (t.empty())
            return View::TouchesEnded(t, e);
        Point p = t.front().LocationInView(this);
        if (dragging_)
        {
            dragging_ = false;
            owner_->DragEnded(p.x);
            return;
        }
        float dx = p.x - start_.x, dy = p.y - start_.y;
        float w = Bounds().Width();
        // A near-still single tap turns pages: at width 320, from about x = 256 forward and below
        // 64 back. Such a tap goes no further even when there is no page to turn to.
        if (std::fabs(dx) < 10 && std::fabs(dy) < 10 && t.front().tapCount == 1)
        {
            if (p.x >= w * 0.8f)
            {
                owner_->TurnForward();
                return;
            }
            if (p.x < w * 0.2f)
            {
                owner_->TurnBackward();
                return;
            }
        }
        View::TouchesEnded(t, e);
    }
    void TouchesCancelled(const TouchSet& t, TouchEvent& e) override
    {
        if (dragging_)
        {
            dragging_ = false;
            // Ending at the starting point makes the travel 0, which is never past halfway, so the
            // turn is not committed.
            owner_->DragEnded(start_.x); // springs back
            return;
        }
        View::TouchesCancelled(t, e);
    }

  private:
    // Not owned: the controller must outlive any touch handled here.
    PageViewController* owner_;
    Point start_;
    bool dragging_ = false;
};

PageViewController::PageViewController(PageTransitionStyle style) : style_(style) {}

PageViewController::~PageViewController()
{
    // A turn under way is dropped here without its completion or delegate call.
    if (turn_ && turn_->timer)
        turn_->timer->Invalidate();
}

void PageViewController::LoadView()
{
    auto v = Make<Surface>(this);
    v->SetFrame(Rect(0, 0, 320, 480));
    v->SetAutoresizingMask(FlexibleWidth | FlexibleHeight);
    v->SetClipsToBounds(true);
    v->Widget()->setFocusPolicy(Qt::StrongFocus);
    SetView(v);
}

std::vector<ViewController*> PageViewController::ChildrenShown()
{
    std::vector<ViewController*> shown;
    for (auto& p : pages_)
        shown.push_back(p.get());
    return shown;
}

float PageViewController::TurnProgress() const
{
    if (!turn_)
        return 0;
    // A backward turn runs the fold from 1 down to 0, so it is flipped to count up: a fold at 0.75
    // is a quarter of the way back.
    return turn_->forward ? turn_->progress : 1 - turn_->progress;
}

void PageViewController::SetViewControllers(std::vector<std::shared_ptr<ViewController>> pages,
                                            PageNavigationDirection direction, bool animated,
                                            std::function<void(bool)> completion)
{
    // Only the first page is used. Without one, nothing changes and completion is not called.
    if (pages.empty() || !pages.front())
        return;
    // The running turn must be settled first, since Begin replaces turn_ and its timer and
    // callbacks would go with it.
    if (turn_)
        Finish(turn_->committed || turn_->progress >= 0.5f);
    dragging_ = false;
    Begin(pages.front(), direction == PageNavigationDirection::Forward, animated, false, false, std::move(completion));
}

bool PageViewController::TurnForward() { return UserTurn(true, false); }
bool PageViewController::TurnBackward() { return UserTurn(false, false); }

bool PageViewController::UserTurn(bool forward, bool interactive)
{
    auto ds = dataSource_.lock();
    if (!ds || pages_.empty() || turn_)
        return false;
    std::shared_ptr<ViewController> next =
        forward ? ds->ViewControllerAfter(*this, *pages_.front()) : ds->ViewControllerBefore(*this, *pages_.front());
    if (!next)
        return false;
    // The delegate hears of the turn before the new page is added as a child or its view is
    // placed.
    if (auto d = delegate_.lock())
        d->WillTransitionToViewControllers(*this, {next});
    Begin(next, forward, true, true, interactive, {});
    return true;
}

void PageViewController::DragBegan(float x)
{
    dragStart_ = x;
    dragging_ = false;
}

void PageViewController::DragMoved(float x)
{
    float w = GetView()->Bounds().Width();
    if (w <= 0)
        return;
    float dx = x - dragStart_;
    // If no turn can start, dragging_ stays false and the next movement tries again, perhaps in
    // the other direction.
    if (!dragging_)
    {
        // The first sideways movement picks the direction: to the left brings the next page.
        if (turn_ || dx == 0 || !UserTurn(dx < 0, true))
            return;
        dragging_ = true;
    }
    if (!turn_ || turn_->committed)
        return;
    // Travel counts positive in the turn's own direction. At width 320, 80 to the left gives p =
    // 0.25 and a fold at 0.25; 80 to the right in a backward turn gives a fold at 0.75. Dragging
    // back past the start clamps to 0.
    float travel = turn_->forward ? -dx : dx;
    float p = std::clamp(travel / w, 0.0f, 1.0f);
    // Forward the turning page is the old one; back, the new one unfolds over the old.
    turn_->progress = turn_->forward ? p : 1 - p;
    if (turn_->fold)
        turn_->fold->SetProgress(turn_->progress);
}

void PageViewController::DragEnded(float x)
{
    if (!dragging_)
        return;
    dragging_ = false;
    if (!turn_ || turn_->committed)
        return;
    float w = GetView()->Bounds().Width();
    float travel = turn_->forward ? dragStart_ - x : x - dragStart_;
    // Strictly more than half: at width 320, 160 springs back and 161 commits. Without Commit, the
    // animation returns to the turn's starting progress and Tick finishes it as not completed.
    if (w > 0 && travel > w / 2)
    {
        Commit(*turn_);
        AnimateTo(turn_->forward ? 1.0f : 0.0f);
    }
    else
        AnimateTo(turn_->forward ? 0.0f : 1.0f);
}

void PageViewController::Begin(std::shared_ptr<ViewController> page, bool forward, bool animated, bool byUser,
                               bool interactive, std::function<void(bool)> completion)
{
    std::shared_ptr<View> surface = GetView();
    std::shared_ptr<ViewController> old = pages_.empty() ? nullptr : pages_.front();
    // Already the front page: success is reported at once, and no Turn is made.
    if (old == page)
    {
        if (completion)
            completion(true);
        return;
    }
    if (page->ParentViewController() != this)
        AddChildViewController(page);
    turn_ = std::make_unique<Turn>();
    turn_->from = old;
    turn_->to = page;
    turn_->previous = pages_;
    turn_->forward = forward;
    turn_->byUser = byUser;
    turn_->completion = std::move(completion);

    Rect area = surface->Bounds();
    std::shared_ptr<View> pageView = page->GetView();
    pageView->SetAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // Keeps the new page from sliding or growing into place if an animation block is open around
    // this call.
    View::PerformWithoutAnimation([&] { pageView->SetFrame(area); });
    // Below the old page, which therefore stays in sight until the fold covers both or Finish
    // removes it.
    if (old && old->IsViewLoaded())
        surface->InsertSubviewBelow(pageView, old->GetView().get());
    else
        surface->AddSubview(pageView);

    // Without this the turn has no fold, and unless a drag drives it, it finishes before Begin
    // returns.
    const bool shown = animated && IsVisible() && old && area.Width() > 0 && area.Height() > 0;
    if (shown)
    {
        // Forward, the old page folds away over the new one; back, the new page folds back over the old.
        pageView->LayoutIfNeeded();
        // Both pages are laid out before the grab, because the fold shows these pictures unchanged
        // for the whole turn.
        std::shared_ptr<View> oldView = old->GetView();
        oldView->LayoutIfNeeded();
        QImage oldPicture = oldView->Widget()->grab().toImage();
        QImage newPicture = pageView->Widget()->grab().toImage();
        turn_->fold = Make<PageFoldView>(area);
        turn_->fold->SetAutoresizingMask(FlexibleWidth | FlexibleHeight);
        if (forward)
            turn_->fold->SetPages(oldPicture, newPicture);
        else
            turn_->fold->SetPages(newPicture, oldPicture);
        // At 1 the fold line is at the spine, so a backward turn starts with the old page, the one
        // beneath, in full view.
        turn_->progress = forward ? 0.0f : 1.0f;
        turn_->fold->SetProgress(turn_->progress);
        surface->AddSubview(turn_->fold);
    }
    if (interactive)
        return; // the drag moves the fold; letting go commits or springs back
    Commit(*turn_);
    if (!turn_->fold)
        return Finish(true);
    AnimateTo(forward ? 1.0f : 0.0f);
}

void PageViewController::Commit(Turn& t)
{
    t.committed = true;
    pages_ = {t.to};
    // The leaving page is told first. A drag that springs back never gets here, so its pages
    // receive no appearance calls from this class.
    if (IsVisible())
    {
        t.appearanceGiven = true;
        if (t.from)
            t.from->BeginAppearanceTransition(false, t.fold != nullptr);
        t.to->BeginAppearanceTransition(true, t.fold != nullptr);
    }
}

void PageViewController::AnimateTo(float target)
{
    Turn& t = *turn_;
    t.animFrom = t.progress;
    t.animTo = target;
    t.animStart = RunLoop::Main().Now();
    // Time shrinks with the distance left, but not below 0.3 of a full turn: from 0.6 to 1 takes
    // 0.4 of it, from 0.9 to 1 takes 0.3.
    t.animDuration = kTurnDuration * std::max(0.3f, std::fabs(target - t.progress));
    if (!t.timer)
    {
        // The timer must not keep the controller alive; the locked pointer does so only during a
        // Tick, whose callbacks may drop the last other reference.
        std::weak_ptr<ViewController> weakSelf = weak_from_this();
        t.timer = Timer::Scheduled(1.0 / 60.0, true, [weakSelf](Timer&) {
            if (auto self = std::static_pointer_cast<PageViewController>(weakSelf.lock()))
                self->Tick();
        });
    }
}

void PageViewController::Tick()
{
    if (!turn_)
        return;
    Turn& t = *turn_;
    double f = t.animDuration > 0 ? (RunLoop::Main().Now() - t.animStart) / t.animDuration : 1.0;
    f = std::clamp(f, 0.0, 1.0);
    // Fast at first, slowing to the end: half the time covers 0.75 of the way.
    float eased = static_cast<float>(1 - (1 - f) * (1 - f));
    t.progress = t.animFrom + (t.animTo - t.animFrom) * eased;
    if (t.fold)
        t.fold->SetProgress(t.progress);
    if (f >= 1.0)
        Finish(t.committed);
}

void PageViewController::Finish(bool completed)
{
    if (!turn_)
        return;
    Turn& t = *turn_;
    if (t.timer)
        t.timer->Invalidate();
    if (t.fold)
        t.fold->RemoveFromSuperview();
    // Reached when SetViewControllers completes a drag that was not yet let go.
    if (completed && !t.committed)
        Commit(t);
    // turn_ is emptied before the calls below, so a delegate or completion may start a new turn
    // from inside them; done keeps the old turn's data until the end.
    std::unique_ptr<Turn> done = std::move(turn_);
    // The page that is no longer shown leaves: the old one after a turn, the new one after a spring-back.
    if (std::shared_ptr<ViewController> gone = completed ? done->from : done->to)
    {
        if (gone->IsViewLoaded())
            gone->GetView()->RemoveFromSuperview();
        gone->RemoveFromParentViewController();
    }
    if (done->appearanceGiven)
    {
        if (done->from)
            done->from->EndAppearanceTransition();
        done->to->EndAppearanceTransition();
    }
    if (!completed)
        pages_ = done->previous;
    // Turns started by SetViewControllers report through their completion alone.
    if (done->byUser)
        if (auto d = delegate_.lock())
            d->DidFinishAnimating(*this, true, done->previous, completed);
    if (done->completion)
        done->completion(completed);
}

// Page keys return true even when the turn is refused, as at the last page or during a turn.
bool PageViewController::KeyPressed(QKeyEvent& e)
{
    switch (e.key())
    {
    case Qt::Key_Right:
    case Qt::Key_PageDown:
    case Qt::Key_Space:
        TurnForward();
        return true;
    case Qt::Key_Left:
    case Qt::Key_PageUp:
        TurnBackward();
        return true;
    default:
        return false;
    }
}

} // namespace tb
