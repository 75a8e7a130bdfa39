#include "platform/ui/window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QShortcut>

#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view_controller.h"

namespace tb
{

namespace
{
// A key that no widget under the focus keeps reaches the window as a shortcut override before the shortcuts
// are looked up: the way back is enabled then only if it leads somewhere, so that it never takes the key from
// a screen that has no way back (the game's Alt+Left).
class BackKeyWatcher : public QObject
{
  public:
    BackKeyWatcher(const Window* window, QShortcut* shortcut, QObject* parent)
        : QObject(parent), window_(window), shortcut_(shortcut)
    {
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ShortcutOverride)
            shortcut_->setEnabled(window_->BackNavigation() != nullptr);
        return false;
    }

  private:
    const Window* window_;
    QShortcut* shortcut_;
};

bool PanelOver(const Window* window)
{
    for (const auto& panel : ModalPanel::Shown())
        if (panel->Overlay() && panel->Overlay()->GetWindow() == window)
            return true;
    return false;
}
} // namespace

Window::Window(Rect frame) : View(Rect(0, 0, frame.Width(), frame.Height()))
{
    topLevel_ = true;
    QWidget* w = Widget();
    w->setMinimumSize(320, 320);
    w->resize(static_cast<int>(frame.Width()), static_cast<int>(frame.Height()));
    w->setWindowTitle(QGuiApplication::applicationDisplayName());
    // The window itself is no stop for Tab or a click: the keyboard stays with the screen's widgets.
    w->setFocusPolicy(Qt::NoFocus);
    // Alt+Left goes back even from a hosted widget that takes the arrows (a picture's or a text's scroll area).
    back_ = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), w);
    back_->setContext(Qt::WindowShortcut);
    back_->setEnabled(false);
    QObject::connect(back_, &QShortcut::activated, w, [this] {
        if (NavigationController* navigation = BackNavigation())
            navigation->PopViewController(true);
    });
    w->installEventFilter(new BackKeyWatcher(this, back_, w));
    SetBackgroundColor(Color::Black());
    Application::Shared().AddWindow(this);
}

Window::~Window() { Application::Shared().RemoveWindow(this); }

void Window::SetRootViewController(std::shared_ptr<ViewController> controller)
{
    if (root_)
    {
        if (root_->IsVisible())
            root_->BeginAppearanceTransition(false, false);
        if (root_->IsViewLoaded())
            root_->GetView()->RemoveFromSuperview();
        root_->EndAppearanceTransition();
    }
    root_ = std::move(controller);
    if (!root_)
        return;
    std::shared_ptr<View> v = root_->GetView();
    v->SetAutoresizingMask(FlexibleWidth | FlexibleHeight);
    v->SetFrame(Bounds());
    InsertSubview(v, 0);
    if (Widget()->isVisible())
    {
        root_->BeginAppearanceTransition(true, false);
        root_->EndAppearanceTransition();
    }
}

void Window::MakeKeyAndVisible()
{
    SetHidden(false);
    Widget()->show();
    Widget()->activateWindow();
    Application::Shared().MakeKey(this);
    if (root_ && !root_->IsVisible())
    {
        root_->BeginAppearanceTransition(true, false);
        root_->EndAppearanceTransition();
    }
}

bool Window::IsKeyWindow() const { return Application::Shared().KeyWindow() == this; }

void Window::SetTitle(const std::string& title) { Widget()->setWindowTitle(QString::fromStdString(title)); }

void Window::SetFrame(Rect frame)
{
    Widget()->resize(static_cast<int>(frame.Width()), static_cast<int>(frame.Height()));
    TopLevelResized({static_cast<float>(Widget()->width()), static_cast<float>(Widget()->height())});
}

void Window::TopLevelResized(Size size)
{
    if (size == Frame().size)
        return;
    InterfaceOrientation before = Frame().Width() > Frame().Height() ? InterfaceOrientation::LandscapeRight : InterfaceOrientation::Portrait;
    View::PerformWithoutAnimation([&] { View::SetFrame(Rect(0, 0, size.width, size.height)); });
    LayoutIfNeeded();
    InterfaceOrientation after = size.width > size.height ? InterfaceOrientation::LandscapeRight : InterfaceOrientation::Portrait;
    if (before != after && root_)
        root_->WindowOrientationChanged(after, 0);
}

bool Window::CloseRequested()
{
    Application::Shared().Terminate();
    return true;
}

ViewController* Window::TopmostController() const
{
    ViewController* c = root_.get();
    while (c && c->PresentedViewController())
        c = c->PresentedViewController().get();
    return c;
}

void Window::AddOverlay(const std::shared_ptr<View>& overlay)
{
    overlay->SetFrame(Bounds());
    overlay->SetAutoresizingMask(FlexibleWidth | FlexibleHeight);
    AddSubview(overlay);
}

void Window::FocusTopScreen(QWidget* previous)
{
    if (PanelOver(this))
        return;
    ViewController* top = TopmostController();
    if (!top || !top->IsViewLoaded())
        return;
    QWidget* window = Widget();
    QWidget* screen = top->GetView()->Widget();
    auto takesFocus = [&](QWidget* w) {
        return w->isEnabled() && w->isVisibleTo(window) && (w->focusPolicy() != Qt::NoFocus || w->focusProxy());
    };
    if (previous && screen->isAncestorOf(previous) && takesFocus(previous))
    {
        previous->setFocus(Qt::OtherFocusReason);
        return;
    }
    std::shared_ptr<View> preferred = top->PreferredFirstResponder();
    QWidget* target = preferred ? preferred->Widget() : screen;
    // The focus of an inactive window too: the widget it goes to when the window is activated.
    QWidget* focus = window->focusWidget();
    if (focus && (focus == target || target->isAncestorOf(focus)) && takesFocus(focus))
        return;
    if (!takesFocus(target))
        for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
            if (target->isAncestorOf(w) && takesFocus(w) && (w->focusPolicy() & Qt::TabFocus))
            {
                target = w;
                break;
            }
    target->setFocus(Qt::OtherFocusReason);
}

NavigationController* Window::BackNavigation() const
{
    if (PanelOver(this))
        return nullptr;
    // The controller of the screen that has the focus, else the one on top.
    ViewController* owner = nullptr;
    for (QWidget* w = Widget()->focusWidget(); w && w != Widget() && !owner; w = w->parentWidget())
        if (View* v = View::FromWidget(w))
            owner = v->Controller();
    if (!owner)
        owner = TopmostController();
    auto* navigation = dynamic_cast<NavigationController*>(owner);
    if (!navigation && owner)
        navigation = owner->GetNavigationController();
    return navigation && navigation->CanGoBack() ? navigation : nullptr;
}

} // namespace tb
