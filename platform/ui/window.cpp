#include "platform/ui/window.h"

#include <QGuiApplication>

#include "platform/ui/application.h"
#include "platform/ui/view_controller.h"

namespace tb
{

Window::Window(Rect frame) : View(Rect(0, 0, frame.Width(), frame.Height()))
{
    topLevel_ = true;
    QWidget* w = Widget();
    w->setMinimumSize(320, 320);
    w->resize(static_cast<int>(frame.Width()), static_cast<int>(frame.Height()));
    w->setWindowTitle(QGuiApplication::applicationDisplayName());
    w->setFocusPolicy(Qt::StrongFocus);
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

} // namespace tb
