/*
 * Keeps a stack of view controllers, shows the top one's view between a navigation bar and a
 * toolbar, and slides between views when the top changes. Pushes, pops and whole-stack changes go
 * through Replace, which updates stack_, begins the appearance calls and leaves a Transition
 * record. FinishTransition then takes the old view out, ends those calls and detaches controllers
 * that left the stack. RefreshBars rebuilds both bars from the top controller. stack_ is what is
 * wanted and shown_ is the controller whose view is in place, so they must be changed together.
 */
#include "platform/ui/navigation_controller.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "platform/ui/window.h"

namespace tb
{

// ---------------------------------------------------------------------------------------------------------
// Bar buttons

namespace
{
// Draws a bar item as a button. Title, image, enabled state and width are read from the item once,
// in the constructor, so a later change to them needs a new view; style and system item are read
// at each drawing.
class BarButtonView : public Button
{
  public:
    BarButtonView(std::shared_ptr<BarButtonItem> item, bool back) : Button(ButtonType::Custom), item_(std::move(item)), back_(back)
    {
        if (item_)
        {
            SetTitle(item_->Title());
            if (!item_->GetImage().IsNull())
                SetImage(item_->GetImage());
            SetEnabled(item_->IsEnabled());
        }
        TitleLabel()->SetFont(Font::BoldSystem(12));
        SetTitleShadowColor(Color::Black(0.4f));
        TitleLabel()->SetShadowOffset({0, -1});
        SetAdjustsImageWhenHighlighted(false);
        Size t = TitleLabel()->GetFont().Measure(CurrentTitle());
        // A width set on the item wins. Otherwise the title gets 20 points of padding, plus 8 for
        // the arrow of a back button: a 40-point title gives 60, or 68 as a back button. An item
        // with an image and no title is widened to the image plus 16 if needed.
        float w = item_ && item_->Width() > 0 ? item_->Width() : t.width + 20 + (back ? 8 : 0);
        if (item_ && !item_->GetImage().IsNull() && CurrentTitle().empty())
            w = std::max(w, item_->GetImage().GetSize().width + 16);
        SetFrame(Rect(0, 0, std::max(w, 32.0f), 30));
        if (back)
            SetTitleEdgeInsets({0, 8, 0, 0});
    }
    void DrawRect(QPainter& p, Rect b) override
    {
        // Just a plain item with an image goes without a frame; a plain item with text alone still
        // gets one.
        bool plain = item_ && item_->Style() == BarButtonStyle::Plain && !back_ && item_->SystemItem() == BarButtonSystemItem::None &&
                     !item_->GetImage().IsNull();
        if (!plain)
        {
            p.setRenderHint(QPainter::Antialiasing);
            QColor fill = item_ && (item_->Style() == BarButtonStyle::Done || item_->SystemItem() == BarButtonSystemItem::Done ||
                                    item_->SystemItem() == BarButtonSystemItem::Save)
                              ? QColor(40, 100, 210)
                              : QColor(70, 100, 140);
            if (IsHighlighted())
                fill = fill.darker(140);
            p.setPen(QPen(QColor(30, 45, 70), 1));
            p.setBrush(fill);
            // The outline is centred on the path, so half a point inwards keeps its full width
            // inside the view.
            QRectF r = b.ToQt().adjusted(0.5, 0.5, -0.5, -0.5);
            if (back_)
            {
                QPainterPath path;
                // Starts at the arrow's tip, halfway down the left edge, and runs clockwise;
                // closing the path draws the lower slope back to the tip.
                path.moveTo(r.left(), r.center().y());
                path.lineTo(r.left() + 10, r.top());
                path.lineTo(r.right() - 5, r.top());
                path.quadTo(r.right(), r.top(), r.right(), r.top() + 5);
                path.lineTo(r.right(), r.bottom() - 5);
                path.quadTo(r.right(), r.bottom(), r.right() - 5, r.bottom());
                path.lineTo(r.left() + 10, r.bottom());
                path.closeSubpath();
                p.drawPath(path);
            }
            else
                p.drawRoundedRect(r, 5, 5);
        }
        Button::DrawRect(p, b);
    }

  private:
    std::shared_ptr<BarButtonItem> item_;
    bool back_;
};
} // namespace

std::shared_ptr<View> MakeBarButtonView(const std::shared_ptr<BarButtonItem>& item, bool back)
{
    // The item's own view is returned as it is: it gets no target here, and repeated calls give
    // the same view, which can sit in one place at a time.
    if (item && item->CustomView())
        return item->CustomView();
    auto b = Make<BarButtonView>(item, back);
    std::weak_ptr<BarButtonItem> weak = item;
    if (item)
        b->AddTarget(TouchUpInside, [weak](Control&, ControlEvent) {
            // The locked pointer keeps the item alive while its action runs, even if that action
            // rebuilds the bar that held it.
            if (auto i = weak.lock())
                i->Trigger();
        });
    return b;
}

static void DrawBarBackground(QPainter& p, Rect b, BarStyle style, bool top)
{
    QLinearGradient g(0, 0, 0, b.Height());
    if (style == BarStyle::Default)
    {
        g.setColorAt(0, QColor(176, 188, 205));
        g.setColorAt(1, QColor(109, 132, 162));
    }
    else
    {
        g.setColorAt(0, QColor(60, 60, 60, style == BarStyle::BlackTranslucent ? 180 : 255));
        g.setColorAt(1, QColor(10, 10, 10, style == BarStyle::BlackTranslucent ? 180 : 255));
    }
    p.fillRect(b.ToQt(), g);
    p.setPen(QColor(45, 55, 70));
    // The dividing line faces the content: at the bottom of a top bar, at the top of a toolbar.
    // The half point keeps it inside, at 43.5 for a height of 44.
    float y = top ? b.MaxY() - 0.5f : 0.5f;
    p.drawLine(QPointF(0, y), QPointF(b.Width(), y));
}

// ---------------------------------------------------------------------------------------------------------
// Toolbar

Toolbar::Toolbar(Rect frame) : View(frame.Height() > 0 ? frame : Rect(frame.X(), frame.Y(), frame.Width(), 44)) {}

void Toolbar::SetItems(std::vector<std::shared_ptr<BarButtonItem>> items)
{
    // Old views go first, because a custom view may be in both the old and the new list and would
    // otherwise be removed after being added.
    for (auto& v : itemViews_)
        if (v)
            v->RemoveFromSuperview();
    itemViews_.clear();
    items_ = std::move(items);
    for (auto& item : items_)
    {
        if (item && (item->SystemItem() == BarButtonSystemItem::FlexibleSpace || item->SystemItem() == BarButtonSystemItem::FixedSpace))
        {
            // The null entry keeps itemViews_ in step with items_; LayoutSubviews uses one index
            // for both.
            itemViews_.push_back(nullptr);
            continue;
        }
        auto v = MakeBarButtonView(item);
        itemViews_.push_back(v);
        AddSubview(v);
    }
    SetNeedsLayout();
}

void Toolbar::SetBarStyle(BarStyle s)
{
    style_ = s;
    SetNeedsDisplay();
}

// Works in two passes: the first adds up the fixed widths and counts the flexible spaces, the
// second places the views. In a bar 320 wide with two 50-point buttons around one flexible space,
// fixed is 10 + 60 + 60 = 130 and the share is 190, so the buttons start at 10 and 260 and 10
// points are left at the right.
void Toolbar::LayoutSubviews()
{
    const float gap = 10;
    float fixed = gap;
    int flexible = 0;
    for (size_t i = 0; i < items_.size(); ++i)
    {
        if (items_[i] && items_[i]->SystemItem() == BarButtonSystemItem::FlexibleSpace)
            ++flexible;
        else if (items_[i] && items_[i]->SystemItem() == BarButtonSystemItem::FixedSpace)
            fixed += items_[i]->Width();
        else if (itemViews_[i])
            fixed += itemViews_[i]->Frame().Width() + gap;
    }
    // In an overfull bar the share is 0, not negative, so flexible spaces cannot pull later items
    // back over earlier ones.
    float share = flexible ? std::max(0.0f, (Bounds().Width() - fixed) / flexible) : 0;
    float x = gap;
    for (size_t i = 0; i < items_.size(); ++i)
    {
        if (items_[i] && items_[i]->SystemItem() == BarButtonSystemItem::FlexibleSpace)
            x += share;
        else if (items_[i] && items_[i]->SystemItem() == BarButtonSystemItem::FixedSpace)
            x += items_[i]->Width();
        else if (auto& v = itemViews_[i])
        {
            Rect f = v->Frame();
            v->SetFrame(Rect(x, std::floor((Bounds().Height() - f.Height()) / 2), f.Width(), f.Height()));
            x += f.Width() + gap;
        }
    }
}

void Toolbar::DrawRect(QPainter& p, Rect b) { DrawBarBackground(p, b, style_, false); }

// ---------------------------------------------------------------------------------------------------------
// Navigation bar

NavigationBar::NavigationBar(Rect frame) : View(frame)
{
    title_ = Make<Label>();
    title_->SetFont(Font::BoldSystem(20));
    title_->SetTextColor(Color::White());
    title_->SetShadowColor(Color::Black(0.5f));
    title_->SetShadowOffset({0, -1});
    title_->SetTextAlignment(TextAlignment::Center);
    title_->SetAdjustsFontSizeToFitWidth(true);
    title_->SetMinimumFontSize(12);
    AddSubview(title_);
}

// Rebuilds the buttons from scratch at each call. The title label stays and just gets new text.
void NavigationBar::SetContents(const std::string& title, const std::shared_ptr<BarButtonItem>& left,
                                const std::shared_ptr<BarButtonItem>& right, const std::string& backTitle,
                                bool showBack, std::function<void()> back)
{
    title_->SetText(title);
    for (auto* v : {static_cast<View*>(back_.get()), left_.get(), right_.get()})
        if (v)
            v->RemoveFromSuperview();
    back_.reset();
    left_.reset();
    right_.reset();
    if (showBack)
    {
        auto item = std::make_shared<BarButtonItem>(backTitle, BarButtonStyle::Bordered, [back](BarButtonItem&) { back(); });
        auto v = std::dynamic_pointer_cast<Button>(MakeBarButtonView(item, true));
        // The button keeps its item alive.
        v->AddTarget(0, [item](Control&, ControlEvent) {});
        back_ = v;
        AddSubview(v);
    }
    if (left)
    {
        left_ = MakeBarButtonView(left);
        AddSubview(left_);
    }
    if (right)
    {
        right_ = MakeBarButtonView(right);
        AddSubview(right_);
    }
    SetNeedsLayout();
    LayoutIfNeeded();
}

void NavigationBar::SetBarStyle(BarStyle s)
{
    style_ = s;
    SetNeedsDisplay();
}

void NavigationBar::LayoutSubviews()
{
    Rect b = Bounds();
    float leftEdge = 5, rightEdge = b.Width() - 5;
    auto place = [&](const std::shared_ptr<View>& v, bool onLeft) {
        if (!v)
            return;
        Rect f = v->Frame();
        float x = onLeft ? leftEdge : rightEdge - f.Width();
        v->SetFrame(Rect(x, std::floor((b.Height() - f.Height()) / 2), f.Width(), f.Height()));
        if (onLeft)
            leftEdge = x + f.Width() + 5;
        else
            rightEdge = x - 5;
    };
    // A back button takes the left place, and a left item's view would then not be placed;
    // RefreshBars asks for a back button just when there is no left item.
    place(back_ ? std::static_pointer_cast<View>(back_) : left_, true);
    place(right_, false);
    // The title is centred in the bar when it fits between the buttons, else between them.
    float side = std::max(leftEdge, b.Width() - rightEdge);
    // The wider side is reserved on both sides, which keeps the title centred. In a bar 320 wide
    // with a 60-point left button and no right one, side is 5 + 60 + 5 = 70, so the title runs
    // from 70 to 250 around the middle, 160.
    float w = std::max(0.0f, b.Width() - 2 * side);
    title_->SetFrame(Rect(side, 0, w, b.Height()));
}

void NavigationBar::DrawRect(QPainter& p, Rect b) { DrawBarBackground(p, b, style_, true); }

// ---------------------------------------------------------------------------------------------------------
// Navigation controller

struct NavigationController::Transition
{
    std::shared_ptr<ViewController> from, to;
    // Whether the appearance calls were begun at the start. FinishTransition goes by this and not
    // by the current state, so that each begin gets its end.
    bool visible;
    // Lets an animation's completion tell its own transition from a later one.
    int id;
};

static int transitionIds = 0;

NavigationController::NavigationController(std::shared_ptr<ViewController> root)
{
    if (root)
    {
        // The root goes on the stack without a view; LoadView puts it in place, and shown_ is null
        // until then.
        AddChildViewController(root);
        stack_.push_back(root);
    }
}

NavigationController::~NavigationController() = default;

void NavigationController::LoadView()
{
    auto v = Make<View>(Rect(0, 0, 320, 480));
    v->SetBackgroundColor(Color::White());
    v->SetAutoresizingMask(FlexibleWidth | FlexibleHeight);
    v->SetClipsToBounds(true);
    content_ = Make<View>(Rect(0, kBarHeight, 320, 480 - kBarHeight));
    content_->SetName("NavigationContent");
    content_->SetAutoresizingMask(FlexibleWidth | FlexibleHeight);
    GetNavigationBar()->SetFrame(Rect(0, 0, 320, kBarHeight));
    bar_->SetAutoresizingMask(FlexibleWidth);
    GetToolbar()->SetFrame(Rect(0, 480, 320, kBarHeight));
    toolbar_->SetAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
    toolbar_->SetHidden(true);
    v->AddSubview(content_);
    v->AddSubview(bar_);
    v->AddSubview(toolbar_);
    SetView(v);
    // Has to come after SetView, since LayoutBars does nothing before the view is loaded, and
    // before the top view is added, since that takes its size from content_.
    LayoutBars(false);
    if (!stack_.empty())
    {
        shown_ = stack_.back();
        auto top = shown_->GetView();
        top->SetFrame(content_->Bounds());
        top->SetAutoresizingMask(FlexibleWidth | FlexibleHeight);
        content_->AddSubview(top);
    }
    RefreshBars();
}

const std::shared_ptr<NavigationBar>& NavigationController::GetNavigationBar()
{
    // Made on first request, so the bar can be styled before the view is loaded; LoadView then
    // uses the same one.
    if (!bar_)
        bar_ = Make<NavigationBar>(Rect(0, 0, 320, kBarHeight));
    return bar_;
}

const std::shared_ptr<Toolbar>& NavigationController::GetToolbar()
{
    if (!toolbar_)
        toolbar_ = Make<Toolbar>(Rect(0, 0, 320, kBarHeight));
    return toolbar_;
}

std::shared_ptr<ViewController> NavigationController::VisibleViewController() const
{
    std::shared_ptr<ViewController> top = TopViewController();
    // A controller presented by this one comes before one presented by the top of the stack.
    if (PresentedViewController())
        return PresentedViewController();
    if (top && top->PresentedViewController())
        return top->PresentedViewController();
    return top;
}

std::vector<ViewController*> NavigationController::ChildrenShown()
{
    if (shown_)
        return {shown_.get()};
    return {};
}

bool NavigationController::ShouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const
{
    auto top = TopViewController();
    return top ? top->ShouldAutorotateToInterfaceOrientation(o) : o == InterfaceOrientation::Portrait;
}

Rect NavigationController::ContentFrame() const
{
    // The check comes first so that asking for the frame does not load the view; until it is
    // loaded, 320 x 480 is assumed. The const_cast is needed because GetView is not const.
    Rect b = IsViewLoaded() ? const_cast<NavigationController*>(this)->GetView()->Bounds() : Rect(0, 0, 320, 480);
    float top = barHidden_ ? 0 : kBarHeight;
    float bottom = toolbarHidden_ ? 0 : kBarHeight;
    return Rect(0, top, b.Width(), std::max(0.0f, b.Height() - top - bottom));
}

void NavigationController::LayoutBars(bool animated)
{
    if (!IsViewLoaded())
        return;
    Rect b = GetView()->Bounds();
    auto apply = [&] {
        bar_->SetFrame(Rect(0, barHidden_ ? -kBarHeight : 0, b.Width(), kBarHeight));
        toolbar_->SetFrame(Rect(0, toolbarHidden_ ? b.Height() : b.Height() - kBarHeight, b.Width(), kBarHeight));
        content_->SetFrame(ContentFrame());
    };
    // A bar about to slide in must be visible before the movement starts, while one sliding out is
    // hidden after it ends.
    if (!barHidden_)
        bar_->SetHidden(false);
    if (!toolbarHidden_)
        toolbar_->SetHidden(false);
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto hideBars = [weak, this](bool) {
        if (!weak.lock())
            return;
        // Reads the flags as they are when the animation ends, so a bar that was shown again in
        // the meantime is not hidden by the older call.
        bar_->SetHidden(barHidden_);
        toolbar_->SetHidden(toolbarHidden_);
    };
    if (animated)
        View::Animate(0.3, apply, hideBars);
    else
    {
        View::PerformWithoutAnimation(apply);
        bar_->SetHidden(barHidden_);
        toolbar_->SetHidden(toolbarHidden_);
    }
}

void NavigationController::SetNavigationBarHidden(bool hidden, bool animated)
{
    if (barHidden_ == hidden)
        return;
    // Before the view is loaded this flag is all that changes; LoadView applies it later.
    barHidden_ = hidden;
    LayoutBars(animated);
}

void NavigationController::SetToolbarHidden(bool hidden, bool animated)
{
    if (toolbarHidden_ == hidden)
        return;
    toolbarHidden_ = hidden;
    LayoutBars(animated);
}

void NavigationController::RefreshBars()
{
    if (!IsViewLoaded() || stack_.empty())
        return;
    auto top = stack_.back();
    NavigationItem& item = top->GetNavigationItem();
    std::string title = item.title.empty() ? top->Title() : item.title;
    // The back button is named after the controller below the top: its back item's title first,
    // then its own title, then "Back". With "Inbox" below "Message" and no back item, the button
    // reads "Inbox".
    std::string backTitle = "Back";
    if (stack_.size() > 1)
    {
        auto& prev = stack_[stack_.size() - 2];
        NavigationItem& pi = prev->GetNavigationItem();
        if (pi.backBarButtonItem)
            backTitle = pi.backBarButtonItem->Title();
        else if (!prev->Title().empty())
            backTitle = prev->Title();
    }
    bool showBack = stack_.size() > 1 && !item.hidesBackButton && !item.leftBarButtonItem;
    // The bar belongs to this controller, so a strong pointer in the bar's callback would form a
    // cycle and keep both alive.
    std::weak_ptr<ViewController> weak = weak_from_this();
    bar_->SetContents(title, item.leftBarButtonItem, item.rightBarButtonItem, backTitle, showBack, [weak] {
        if (auto self = std::static_pointer_cast<NavigationController>(weak.lock()))
            self->PopViewController(true);
    });
    toolbar_->SetItems(top->ToolbarItems());
}

void NavigationController::PushViewController(std::shared_ptr<ViewController> controller, bool animated)
{
    // A controller may be in the stack once; pushing it again, or pushing null, does nothing.
    if (!controller || std::find(stack_.begin(), stack_.end(), controller) != stack_.end())
        return;
    // Changes a copy, because Replace compares the new stack with the old one still in stack_.
    auto next = stack_;
    next.push_back(std::move(controller));
    Replace(std::move(next), animated, +1);
}

std::shared_ptr<ViewController> NavigationController::PopViewController(bool animated)
{
    // The root cannot be popped, so the stack does not become empty here.
    if (stack_.size() < 2)
        return nullptr;
    auto popped = stack_.back();
    auto next = stack_;
    next.pop_back();
    Replace(std::move(next), animated, -1);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::PopToViewController(const ViewController* controller,
                                                                                       bool animated)
{
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](auto& c) { return c.get() == controller; });
    if (it == stack_.end() || it + 1 == stack_.end())
        return {};
    // Both lists are copied before Replace, which moves stack_ away and makes the iterator
    // invalid. With four controllers and the second as target, the last two are returned and the
    // first two stay.
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    std::vector<std::shared_ptr<ViewController>> next(stack_.begin(), it + 1);
    Replace(std::move(next), animated, -1);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::PopToRootViewController(bool animated)
{
    if (stack_.empty())
        return {};
    return PopToViewController(stack_.front().get(), animated);
}

void NavigationController::SetViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated)
{
    // Nulls are dropped and an empty list is ignored, because Replace takes the last entry without
    // checking.
    std::erase(controllers, nullptr);
    if (controllers.empty())
        return;
    // Animated: a push when the new top is not in the old stack, else a pop.
    bool known = std::find(stack_.begin(), stack_.end(), controllers.back()) != stack_.end();
    Replace(std::move(controllers), animated, known ? -1 : +1);
}

void NavigationController::Replace(std::vector<std::shared_ptr<ViewController>> next, bool animated, int direction)
{
    // A slide still running is completed at once, while stack_ and shown_ still describe it, so at
    // most one transition is open.
    if (transition_)
        FinishTransition();
    for (auto& c : next)
        if (c->ParentViewController() != this)
            AddChildViewController(c);
    std::vector<std::shared_ptr<ViewController>> old = std::move(stack_);
    stack_ = std::move(next);
    std::shared_ptr<ViewController> from = shown_;
    std::shared_ptr<ViewController> to = stack_.back();
    if (!IsViewLoaded())
    {
        // No transition follows on this path, so controllers that left the stack are detached
        // here. On the animated path they stay children until FinishTransition has ended their
        // appearance calls.
        for (auto& c : old)
            if (std::find(stack_.begin(), stack_.end(), c) == stack_.end())
                c->RemoveFromParentViewController();
        return;
    }
    if (from == to)
    {
        for (auto& c : old)
            if (std::find(stack_.begin(), stack_.end(), c) == stack_.end())
                c->RemoveFromParentViewController();
        RefreshBars();
        return;
    }
    bool visible = IsVisible();
    bool slide = animated && visible && from;
    Rect area = content_->Bounds();
    std::shared_ptr<View> toView = to->GetView();
    toView->SetAutoresizingMask(FlexibleWidth | FlexibleHeight);
    View::PerformWithoutAnimation([&] {
        // A push starts one full width to the right, a pop a third of the width to the left: at a
        // width of 300, x is 300 or -100. The outgoing view makes the opposite move below.
        toView->SetFrame(slide ? Rect(direction > 0 ? area.Width() : -area.Width() / 3, 0, area.Width(), area.Height()) : area);
    });
    // On a pop the incoming view goes underneath, so that the old one slides off and uncovers it.
    if (direction > 0 || !from)
        content_->AddSubview(toView);
    else
        content_->InsertSubview(toView, 0);
    if (visible)
    {
        if (from)
            from->BeginAppearanceTransition(false, animated);
        to->BeginAppearanceTransition(true, animated);
    }
    // Must be set before FinishTransition, which takes the old view out when it is no longer the
    // shown one.
    shown_ = to;
    RefreshBars();
    transition_ = std::make_unique<Transition>(Transition{from, to, visible, ++transitionIds});
    if (!slide)
    {
        FinishTransition();
        return;
    }
    int id = transition_->id;
    std::weak_ptr<ViewController> weak = weak_from_this();
    std::shared_ptr<View> fromView = from->GetView();
    View::Animate(
        kTransitionDuration,
        [&] {
            toView->SetFrame(area);
            fromView->SetFrame(Rect(direction > 0 ? -area.Width() / 3 : area.Width(), 0, area.Width(), area.Height()));
        },
        [weak, id](bool) {
            auto self = std::static_pointer_cast<NavigationController>(weak.lock());
            // If a newer Replace has already finished this slide, the record is gone or has
            // another id, and this late completion must not end the newer slide early.
            if (self && self->transition_ && self->transition_->id == id)
                self->FinishTransition();
        },
        0, AnimationOptions{AnimationCurve::EaseOut});
}

void NavigationController::FinishTransition()
{
    // Taking the record out first makes a nested call return at once, for example from a
    // completion that runs while animations are being removed.
    std::unique_ptr<Transition> t = std::move(transition_);
    if (!t)
        return;
    if (t->from && t->from != shown_)
    {
        std::shared_ptr<View> fv = t->from->GetView();
        fv->RemoveAllAnimations();
        fv->RemoveFromSuperview();
        // The slide left this view off to one side; resetting the frame means it is in the right
        // place if its controller is shown again.
        fv->SetFrame(content_->Bounds());
    }
    if (t->to)
    {
        t->to->GetView()->RemoveAllAnimations();
        t->to->GetView()->SetFrame(content_->Bounds());
    }
    if (t->visible)
    {
        if (t->from)
            t->from->EndAppearanceTransition();
        t->to->EndAppearanceTransition();
    }
    // Collected first, because detaching a controller changes the list of children being walked.
    // This comes after the appearance calls, so a popped controller gets them while it is still a
    // child.
    std::vector<std::shared_ptr<ViewController>> gone;
    for (auto& c : ChildViewControllers())
        if (std::find(stack_.begin(), stack_.end(), c) == stack_.end())
            gone.push_back(c);
    for (auto& c : gone)
        c->RemoveFromParentViewController();
}

// Goes by the button in the bar and not by the stack, so a controller that hides its back button,
// or a hidden bar, also turns off the back keys.
bool NavigationController::CanGoBack() const { return bar_ && bar_->BackButton() && !barHidden_; }

std::shared_ptr<View> NavigationController::PreferredFirstResponder()
{
    return shown_ ? shown_->PreferredFirstResponder() : ViewController::PreferredFirstResponder();
}

bool NavigationController::KeyPressed(QKeyEvent& e)
{
    // Backspace counts without modifiers alone, while Alt+Left allows further ones. With nothing
    // to go back to, the key is reported as unhandled.
    bool back = (e.key() == Qt::Key_Left && (e.modifiers() & Qt::AltModifier)) ||
                (e.key() == Qt::Key_Backspace && e.modifiers() == Qt::NoModifier) || e.key() == Qt::Key_Back;
    if (back && CanGoBack())
    {
        PopViewController(true);
        return true;
    }
    return false;
}

} // namespace tb
