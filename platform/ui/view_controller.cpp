/*
 * Loads a screen's view on first use, tells the screen when it appears and disappears, and puts
 * one screen over another. Appearance goes through BeginAppearanceTransition and then
 * EndAppearanceTransition, which step appearance_ and pass the change to the children shown;
 * presenting and dismissing use the same pair, with the animation between the two calls. Ownership
 * runs downwards: view_, children_ and presented_ are shared pointers, while parent_, presenting_
 * and a view's controller_ are plain pointers that have to be cleared by hand when a link ends.
 */
#include "platform/ui/view_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/services/bundle.h"
#include "platform/ui/application.h"
#include "platform/ui/interface_file.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace tb
{

ViewController::ViewController() = default;

ViewController::ViewController(std::string interfaceName) : interfaceName_(std::move(interfaceName)) {}

// Children, the presented controller and the view may be held elsewhere and outlive this object,
// so their plain pointers back to it are cleared here.
ViewController::~ViewController()
{
    for (auto& c : children_)
        c->parent_ = nullptr;
    if (presented_)
        presented_->presenting_ = nullptr;
    if (modalLayer_)
        modalLayer_->RemoveFromSuperview();
    if (view_ && view_->controller_ == this)
        view_->controller_ = nullptr;
}

// An override of LoadView has to call SetView before it uses GetView: until then view_ is null and
// loading would start again. ViewDidLoad runs with view_ set, so it may call GetView freely.
std::shared_ptr<View> ViewController::GetView()
{
    if (!view_)
    {
        LoadView();
        // Covers an override of LoadView that set no view, so callers can rely on a non-null
        // result.
        if (!view_)
            SetView(Make<View>(Rect(0, 0, 320, 480)));
        ViewDidLoad();
    }
    return view_;
}

void ViewController::SetView(std::shared_ptr<View> view)
{
    // The old view is let go only if it still names this controller; another controller may have
    // taken it over since.
    if (view_ && view_->controller_ == this)
        view_->controller_ = nullptr;
    view_ = std::move(view);
    if (view_)
        view_->controller_ = this;
}

void ViewController::LoadView()
{
    if (!interfaceName_.empty())
    {
        if (auto contents = LoadInterfaceFile(interfaceName_))
        {
            outlets_ = std::move(contents->views);
            itemOutlets_ = std::move(contents->items);
            SetView(contents->root);
            return;
        }
        // A missing file is not fatal: after the message, control falls through to the plain white
        // view below.
        std::fprintf(stderr, "No interface file named %s; the screen starts empty.\n", interfaceName_.c_str());
    }
    auto v = Make<View>(Rect(0, 0, 320, 480));
    v->SetBackgroundColor(Color::White());
    v->SetAutoresizingMask(FlexibleWidth | FlexibleHeight);
    SetView(v);
}

std::shared_ptr<BarButtonItem> ViewController::ItemOutlet(const std::string& name) const
{
    auto it = itemOutlets_.find(name);
    return it == itemOutlets_.end() ? nullptr : it->second;
}

void ViewController::DidReceiveMemoryWarning()
{
    // A view in use is kept. Otherwise the next GetView loads a new one and runs ViewDidLoad
    // again.
    if (view_ && !view_->GetWindow() && !IsVisible())
    {
        view_->controller_ = nullptr;
        view_.reset();
        // The outlets are shared pointers into the old view tree and would keep those views alive
        // after view_ is reset.
        outlets_.clear();
        ViewDidUnload();
    }
}

void ViewController::SetTitle(const std::string& title)
{
    title_ = title;
    NavigationItemChanged();
}

void ViewController::NavigationItemChanged()
{
    if (NavigationController* nav = GetNavigationController())
        nav->RefreshBars();
}

void ViewController::SetToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items)
{
    toolbarItems_ = std::move(items);
    NavigationItemChanged();
}

NavigationController* ViewController::GetNavigationController() const
{
    // The search starts at the parent, so a navigation controller does not find itself, and the
    // nearest enclosing one wins.
    for (ViewController* p = parent_; p; p = p->parent_)
        if (auto* nav = dynamic_cast<NavigationController*>(p))
            return nav;
    return nullptr;
}

bool ViewController::IsOnNavigationStack() const
{
    NavigationController* navigation = GetNavigationController();
    if (!navigation)
        return false;
    const auto& stack = navigation->ViewControllers();
    // Only direct members of the stack count: a child inside a stacked controller gets false.
    return std::any_of(stack.begin(), stack.end(), [this](const auto& c) { return c.get() == this; });
}

ViewController* ViewController::PresentingViewController() const
{
    // presenting_ is set only on the controller that was presented, so a controller nested inside
    // it finds the presenter by climbing its parents.
    for (const ViewController* c = this; c; c = c->parent_)
        if (c->presenting_)
            return c->presenting_;
    return nullptr;
}

void ViewController::AddChildViewController(const std::shared_ptr<ViewController>& child)
{
    if (!child || child.get() == this)
        return;
    if (child->parent_ == this)
        return;
    // Leaving the old parent first keeps the child in one children_ list at a time.
    if (child->parent_)
        child->RemoveFromParentViewController();
    child->WillMoveToParentViewController(this);
    children_.push_back(child);
    child->parent_ = this;
}

void ViewController::RemoveFromParentViewController()
{
    ViewController* p = parent_;
    if (!p)
        return;
    // The parent's list may hold the last reference; without this one, the erase could destroy the
    // object while its own method is still running.
    std::shared_ptr<ViewController> keep = weak_from_this().lock();
    auto& siblings = p->children_;
    std::erase_if(siblings, [this](const std::shared_ptr<ViewController>& c) { return c.get() == this; });
    parent_ = nullptr;
    DidMoveToParentViewController(nullptr);
}

// Looks at view_ directly, so asking which children are shown never loads a child's view.
std::vector<ViewController*> ViewController::ChildrenShown()
{
    std::vector<ViewController*> shown;
    if (!view_)
        return shown;
    for (auto& c : children_)
        if (c->view_ && c->view_->IsDescendantOf(view_.get()))
            shown.push_back(c.get());
    return shown;
}

void ViewController::BeginAppearanceTransition(bool appearing, bool animated)
{
    if (appearing)
    {
        // A repeated call in the same direction is ignored, but a change may be reversed midway:
        // Appearing goes straight to Disappearing, and the next EndAppearanceTransition then
        // reports only ViewDidDisappear.
        if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared)
            return;
        // Loads the view first, so ViewDidLoad comes before ViewWillAppear and view_ can be used
        // below.
        GetView();
        appearance_ = Appearance::Appearing;
        appearanceAnimated_ = animated;
        if (Window* w = view_->GetWindow())
        {
            Rect b = w->Bounds();
            // A 1024 by 768 window counts as LandscapeRight, a square one as Portrait. If the
            // controller refuses the shape, it keeps its earlier orientation; no rotation calls
            // are made here.
            InterfaceOrientation shape = b.Width() > b.Height() ? InterfaceOrientation::LandscapeRight : InterfaceOrientation::Portrait;
            if (ShouldAutorotateToInterfaceOrientation(shape))
                orientation_ = shape;
        }
        ViewWillAppear(animated);
    }
    else
    {
        if (appearance_ == Appearance::Disappearing || appearance_ == Appearance::Disappeared)
            return;
        appearance_ = Appearance::Disappearing;
        appearanceAnimated_ = animated;
        ViewWillDisappear(animated);
    }
    // The children are collected after this controller's own call, so child views added in
    // ViewWillAppear are included.
    for (ViewController* c : ChildrenShown())
        c->BeginAppearanceTransition(appearing, animated);
}

// Finishes whichever change was begun. With none under way it returns, so an extra call does
// nothing.
void ViewController::EndAppearanceTransition()
{
    bool appearing;
    if (appearance_ == Appearance::Appearing)
    {
        appearance_ = Appearance::Appeared;
        appearing = true;
    }
    else if (appearance_ == Appearance::Disappearing)
    {
        appearance_ = Appearance::Disappeared;
        appearing = false;
    }
    else
        return;
    // The calls below may drop the last outside reference to this controller; this one keeps it
    // alive to the end of the method.
    std::shared_ptr<ViewController> keep = weak_from_this().lock();
    if (appearing)
        ViewDidAppear(appearanceAnimated_);
    else
        ViewDidDisappear(appearanceAnimated_);
    for (ViewController* c : ChildrenShown())
        c->EndAppearanceTransition();
    // A screen that appears takes the keyboard (not a part of a screen, such as a page turned in).
    if (appearing && view_)
        if (Window* w = view_->GetWindow())
            if (ViewController* top = w->TopmostController(); top && top->IsViewLoaded())
                if (std::shared_ptr<View> first = top->PreferredFirstResponder(); first && first->IsDescendantOf(view_.get()))
                    w->FocusTopScreen();
}

// Handles a child view that is added or removed while its parent stays on screen. The IsVisible
// checks skip a child that already had its calls from the parent's own transition.
void ViewController::ViewWindowChanged(bool inWindow)
{
    if (!parent_ || !parent_->ForwardsChildAppearanceAutomatically())
        return;
    if (inWindow && parent_->IsVisible() && !IsVisible())
    {
        BeginAppearanceTransition(true, false);
        EndAppearanceTransition();
    }
    else if (!inWindow && IsVisible())
    {
        BeginAppearanceTransition(false, false);
        EndAppearanceTransition();
    }
}

void ViewController::WindowOrientationChanged(InterfaceOrientation o, double duration)
{
    if (o != orientation_ && ShouldAutorotateToInterfaceOrientation(o))
    {
        // orientation_ changes before the calls, so GetInterfaceOrientation already gives the new
        // value in both; the old one is passed to the second. Children and the presented
        // controller are asked separately, even when this one refuses.
        InterfaceOrientation from = orientation_;
        orientation_ = o;
        WillAnimateRotationToInterfaceOrientation(o, duration);
        DidRotateFromInterfaceOrientation(from);
    }
    for (ViewController* c : ChildrenShown())
        c->WindowOrientationChanged(o, duration);
    if (presented_)
        presented_->WindowOrientationChanged(o, duration);
}

// ---------------------------------------------------------------------------------------------------------
// Modal presentation

static ViewController* Outermost(ViewController* c)
{
    // Presentation works on whole screens, so a controller inside containers stands for the
    // outermost one.
    while (c->ParentViewController())
        c = c->ParentViewController();
    return c;
}

// Gives the resting frame in window coordinates. Both sheet styles share one size, and without the
// Pad idiom they fill the window.
static Rect PresentedFrame(ModalPresentationStyle style, Rect window)
{
    bool sheet = style != ModalPresentationStyle::FullScreen && Application::Shared().Idiom() == InterfaceIdiom::Pad;
    if (!sheet)
        return window;
    // In a 1024 by 768 window this gives 540 by 620, placed at 242, 74.
    float w = std::min(540.0f, window.Width() - 40), h = std::min(620.0f, window.Height() - 40);
    // Keeps a small window's sheet at 320 points, or the window's full width if that is less: 340
    // wide gives 300 above and 320 here, and 300 wide gives 300.
    w = std::max(w, std::min(window.Width(), 320.0f));
    h = std::max(h, std::min(window.Height(), 320.0f));
    return Rect(std::floor((window.Width() - w) / 2), std::floor((window.Height() - h) / 2), w, h);
}

void ViewController::PresentViewController(std::shared_ptr<ViewController> controller, bool animated,
                                           std::function<void()> completion)
{
    if (!controller)
        return;
    // Climbs to the topmost presented screen: if A presents B, presenting C from A makes B the
    // presenter. A null controller is ignored and its completion is not run.
    ViewController* presenter = Outermost(this);
    while (presenter->presented_)
        presenter = Outermost(presenter->presented_.get());
    presenter->FinishPresentation(std::move(controller), animated, std::move(completion));
}

void ViewController::FinishPresentation(std::shared_ptr<ViewController> controller, bool animated,
                                        std::function<void()> completion)
{
    presented_ = controller;
    controller->presenting_ = this;
    Window* window = GetView()->GetWindow();
    // Without a window the two controllers are linked but no layer is made, and the completion
    // runs at once.
    if (!window)
    {
        if (completion)
            completion();
        return;
    }
    Rect wb = window->Bounds();
    // The same test as in PresentedFrame; the two must agree, or the frame would not match the
    // dimming and the resizing mask.
    bool sheet = controller->presentationStyle_ != ModalPresentationStyle::FullScreen &&
                 Application::Shared().Idiom() == InterfaceIdiom::Pad;
    // The layer spans the whole window, so touches beside a sheet land on it and not on the screen
    // below.
    auto layer = Make<View>(wb);
    layer->SetName("ModalLayer");
    layer->SetAutoresizingMask(FlexibleWidth | FlexibleHeight);
    layer->SetBackgroundColor(sheet ? Color::Black(0.4f) : Color::Clear());
    layer->Widget()->setProperty("tbModal", true);
    controller->modalLayer_ = layer;
    // Noted before the new view joins the window, because DismissViewController hands it to
    // FocusTopScreen later.
    controller->focusBefore_ = window->Widget()->focusWidget();
    std::shared_ptr<View> v = controller->GetView();
    Rect target = PresentedFrame(controller->presentationStyle_, wb);
    v->SetAutoresizingMask(sheet ? (FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin | FlexibleBottomMargin)
                                 : (FlexibleWidth | FlexibleHeight));
    // The view has to be in the window before BeginAppearanceTransition, which reads the window's
    // shape from it.
    window->AddSubview(layer);
    layer->AddSubview(v);
    // A sheet leaves the presenter in sight, so only a full-screen presentation gives the covered
    // screen its disappearance calls.
    ViewController* covered = sheet ? nullptr : Outermost(this);
    controller->BeginAppearanceTransition(true, animated);
    if (covered)
        covered->BeginAppearanceTransition(false, animated);
    // Held weakly, so a pending animation does not prolong the new controller's life; presented_
    // owns it.
    std::weak_ptr<ViewController> weak = controller;
    auto finish = [weak, covered, completion](bool) {
        if (auto c = weak.lock())
            c->EndAppearanceTransition();
        if (covered)
            covered->EndAppearanceTransition();
        if (completion)
            completion();
    };
    if (!animated)
    {
        v->SetFrame(target);
        finish(true);
        return;
    }
    if (controller->transitionStyle_ == ModalTransitionStyle::CoverVertical)
    {
        // Sets the starting place below the window's bottom edge without animating it, even if the
        // caller is inside an animation block. The sheet in the 768-high window then slides from y
        // 768 to 74.
        View::PerformWithoutAnimation([&] { v->SetFrame(Rect(target.X(), wb.Height(), target.Width(), target.Height())); });
        View::Animate(0.3, [&] { v->SetFrame(target); }, finish);
    }
    else
    {
        // The other transition styles share this fade.
        View::PerformWithoutAnimation([&] {
            v->SetFrame(target);
            v->SetAlpha(0);
        });
        View::Animate(0.3, [&] { v->SetAlpha(1); }, finish);
    }
}

void ViewController::DismissViewController(bool animated, std::function<void()> completion)
{
    // A controller that presents nothing dismisses itself through its presenter. With nothing to
    // dismiss, only the completion runs.
    ViewController* presenter = presented_ ? this : PresentingViewController();
    if (!presenter || !presenter->presented_)
    {
        if (completion)
            completion();
        return;
    }
    std::shared_ptr<ViewController> controller = presenter->presented_;
    // Screens stacked on top go first, without animation: if A presents B and B presents C,
    // dismissing from A removes C and then B.
    if (controller->presented_)
        controller->DismissViewController(false);
    std::shared_ptr<View> layer = controller->modalLayer_;
    // Read from the layer's colour, which records how the screen was really presented, so a style
    // set afterwards does not matter.
    bool sheet = layer && !layer->BackgroundColor().IsClear();
    ViewController* covered = sheet ? nullptr : Outermost(presenter);
    controller->BeginAppearanceTransition(false, animated);
    if (covered)
        covered->BeginAppearanceTransition(true, animated);
    // Holds the controller strongly, since resetting presented_ may drop the last other reference
    // before its closing calls are made. The layer goes first, so the view has left the window by
    // ViewDidDisappear.
    auto finish = [controller, presenter, layer, covered, completion](bool) {
        if (layer)
            layer->RemoveFromSuperview();
        controller->modalLayer_.reset();
        controller->presenting_ = nullptr;
        // Clears the link only if it still names this controller.
        if (presenter->presented_ == controller)
            presenter->presented_.reset();
        controller->EndAppearanceTransition();
        if (covered)
            covered->EndAppearanceTransition();
        // Checks IsViewLoaded first, so that looking for the window does not load a view.
        if (Window* w = presenter->IsViewLoaded() ? presenter->GetView()->GetWindow() : nullptr)
            w->FocusTopScreen(controller->focusBefore_);
        if (completion)
            completion();
    };
    // Uses view_ and not GetView, so dismissing never loads a view. A controller presented without
    // a window has no layer and finishes at once.
    std::shared_ptr<View> v = controller->view_;
    if (!animated || !v || !layer)
    {
        finish(true);
        return;
    }
    if (controller->transitionStyle_ == ModalTransitionStyle::CoverVertical)
    {
        Rect f = v->Frame();
        View::Animate(0.3, [&] { v->SetFrame(Rect(f.X(), layer->Bounds().Height(), f.Width(), f.Height())); }, finish);
    }
    else
        View::Animate(0.3, [&] { v->SetAlpha(0); }, finish);
}

} // namespace tb
