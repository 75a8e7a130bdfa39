/*
 * Keeps the movie's view as large as the viewer's view by setting its frame directly.
 * FitPlayerView runs after a file is loaded, after a rotation and on every resize event the
 * watcher sees on the view's widget.
 */
#include "app/viewers/media/mp4_ExtensionViewController.h"

#include <QEvent>
#include <QObject>

// Calls the viewer back after every resize of its view's widget (a window resize, or the phone's rotation).
class mp4_ExtensionViewController::ResizeWatcher : public QObject
{
  public:
    explicit ResizeWatcher(mp4_ExtensionViewController* viewer) : viewer_(viewer) {}

  protected:
    // Passing the event on to the base, which returns false, lets the widget still handle its own
    // resize.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            viewer_->FitPlayerView();
        return QObject::eventFilter(watched, event);
    }

  private:
    // Not owned. The viewer deletes the watcher in its destructor, so this pointer does not
    // outlive the viewer.
    mp4_ExtensionViewController* viewer_;
};

mp4_ExtensionViewController::mp4_ExtensionViewController() : MovieExtensionViewController("mp4_ExtensionViewController")
{
}

mp4_ExtensionViewController::~mp4_ExtensionViewController()
{
    delete watcher_; // removes itself from the widget's filters
}

void mp4_ExtensionViewController::ViewDidLoad()
{
    MovieExtensionViewController::ViewDidLoad();
    if (QWidget* widget = GetView()->Widget())
    {
        watcher_ = new ResizeWatcher(this);
        widget->installEventFilter(watcher_);
    }
}

void mp4_ExtensionViewController::fileLoaded(const std::string& path)
{
    MovieExtensionViewController::fileLoaded(path);
    // The base call has just set a flexible mask, so clearing it must come afterwards.
    if (player_)
        player_->GetView()->SetAutoresizingMask(tb::AutoresizingNone);
    FitPlayerView();
}

bool mp4_ExtensionViewController::ShouldAutorotateToInterfaceOrientation(tb::InterfaceOrientation) const
{
    return true;
}

void mp4_ExtensionViewController::DidRotateFromInterfaceOrientation(tb::InterfaceOrientation) { FitPlayerView(); }

void mp4_ExtensionViewController::FitPlayerView()
{
    // A resize can arrive before a file is loaded, when there is no player yet.
    if (player_ && IsViewLoaded())
        player_->GetView()->SetFrame(GetView()->Bounds());
}
