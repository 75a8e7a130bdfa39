#include "platform/ui/page_view_controller.h"

#include <QKeyEvent>
#include <cmath>

namespace tb
{

// The pages' ground: clicks near the edges and sideways drags turn pages; other touches go on.
class PageViewController::Surface : public View
{
  public:
    explicit Surface(PageViewController* owner) : owner_(owner) {}

    void TouchesBegan(const TouchSet& t, TouchEvent& e) override
    {
        start_ = t.empty() ? Point{} : t.front().LocationInView(this);
        View::TouchesBegan(t, e);
    }
    void TouchesEnded(const TouchSet& t, TouchEvent& e) override
    {
        if (t.empty())
            return View::TouchesEnded(t, e);
        Point p = t.front().LocationInView(this);
        float dx = p.x - start_.x, dy = p.y - start_.y;
        float w = Bounds().Width();
        if (std::fabs(dx) > 40 && std::fabs(dx) > std::fabs(dy))
        {
            // A drag to the left brings the next page.
            dx < 0 ? owner_->TurnForward() : owner_->TurnBackward();
            return;
        }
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

  private:
    PageViewController* owner_;
    Point start_;
};

PageViewController::PageViewController(PageTransitionStyle style) : style_(style) {}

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

void PageViewController::SetViewControllers(std::vector<std::shared_ptr<ViewController>> pages,
                                            PageNavigationDirection direction, bool animated,
                                            std::function<void(bool)> completion)
{
    if (pages.empty() || !pages.front())
        return;
    Show(pages.front(), direction, animated, false, std::move(completion));
}

bool PageViewController::TurnForward() { return Turn(true); }
bool PageViewController::TurnBackward() { return Turn(false); }

bool PageViewController::Turn(bool forward)
{
    auto ds = dataSource_.lock();
    if (!ds || pages_.empty() || turning_)
        return false;
    std::shared_ptr<ViewController> next =
        forward ? ds->ViewControllerAfter(*this, *pages_.front()) : ds->ViewControllerBefore(*this, *pages_.front());
    if (!next)
        return false;
    if (auto d = delegate_.lock())
        d->WillTransitionToViewControllers(*this, {next});
    Show(next, forward ? PageNavigationDirection::Forward : PageNavigationDirection::Reverse, true, true, {});
    return true;
}

void PageViewController::Show(std::shared_ptr<ViewController> page, PageNavigationDirection direction, bool animated,
                              bool byUser, std::function<void(bool)> completion)
{
    std::shared_ptr<View> surface = GetView();
    std::shared_ptr<ViewController> old = pages_.empty() ? nullptr : pages_.front();
    if (old == page)
    {
        if (completion)
            completion(true);
        return;
    }
    if (page->ParentViewController() != this)
        AddChildViewController(page);
    std::vector<std::shared_ptr<ViewController>> previous = pages_;
    pages_ = {page};
    Rect area = surface->Bounds();
    std::shared_ptr<View> pageView = page->GetView();
    pageView->SetAutoresizingMask(FlexibleWidth | FlexibleHeight);
    bool visible = IsVisible();
    bool slide = animated && visible && old;
    float from = direction == PageNavigationDirection::Forward ? area.Width() : -area.Width();
    View::PerformWithoutAnimation([&] { pageView->SetFrame(slide ? Rect(from, 0, area.Width(), area.Height()) : area); });
    surface->AddSubview(pageView);
    if (visible)
    {
        if (old)
            old->BeginAppearanceTransition(false, slide);
        page->BeginAppearanceTransition(true, slide);
    }
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    auto finish = [weakSelf, old, page, previous, visible, byUser, completion](bool) {
        auto self = std::static_pointer_cast<PageViewController>(weakSelf.lock());
        if (!self)
            return;
        self->turning_ = false;
        if (old && old != page)
        {
            if (old->IsViewLoaded())
                old->GetView()->RemoveFromSuperview();
            if (visible)
                old->EndAppearanceTransition();
            old->RemoveFromParentViewController();
        }
        if (visible)
            page->EndAppearanceTransition();
        if (byUser)
            if (auto d = self->delegate_.lock())
                d->DidFinishAnimating(*self, true, previous, true);
        if (completion)
            completion(true);
    };
    if (!slide)
    {
        finish(true);
        return;
    }
    turning_ = true;
    std::shared_ptr<View> oldView = old->GetView();
    View::Animate(kTurnDuration, [&] {
        pageView->SetFrame(area);
        oldView->SetFrame(Rect(-from, 0, area.Width(), area.Height()));
    }, finish, 0, AnimationOptions{AnimationCurve::EaseOut});
}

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
