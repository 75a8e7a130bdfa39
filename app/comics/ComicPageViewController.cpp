/*
 * Keeps a page's picture and its unreadable state apart from the view that shows them. The setters
 * may run before the view exists; showImage then does nothing, and ViewDidLoad calls it again. The
 * index of the next sound player is shared by the pages.
 */
#include "app/comics/ComicPageViewController.h"

#include "app/comics/PageTurnSound.h"
#include "platform/services/dispatch.h"
#include "platform/services/user_defaults.h"
#include "platform/ui/application.h"

namespace
{
// Shared, so that successive page turns use successive players.
int nextPlayerIndex = 0;
} // namespace

ComicPageViewController::ComicPageViewController() : tb::ViewController("ComicPageViewController") {}

int ComicPageViewController::nextPlayer() { return nextPlayerIndex; }
void ComicPageViewController::resetNextPlayer() { nextPlayerIndex = 0; }

void ComicPageViewController::ViewDidLoad()
{
    tb::ViewController::ViewDidLoad();
    if (auto view = pageImageView())
        view->SetContentMode(tb::ContentMode::ScaleAspectFit);
    if (auto label = Outlet<tb::Label>("unreadableLabel"))
    {
        label->SetTextAlignment(tb::TextAlignment::Center);
        label->SetTextColor(tb::Color::Grey(0.2f));
    }
    showImage();
}

void ComicPageViewController::ViewWillAppear(bool animated)
{
    tb::ViewController::ViewWillAppear(animated);
    if (!skipAudio_ && !tb::UserDefaults::Standard().BoolForKey(kDisableAudioKey))
    {
        pageTurnPlayers().play(nextPlayerIndex);
        // Wraps round: after player 9 comes player 0.
        nextPlayerIndex = (nextPlayerIndex + 1) % PageTurnPlayers::kCount;
    }
    // Puts the picture back if a memory warning emptied the view. The weak pointer does not keep a
    // discarded page alive.
    std::weak_ptr<ComicPageViewController> self =
        std::static_pointer_cast<ComicPageViewController>(shared_from_this());
    tb::DispatchToMain(self, std::function<void(ComicPageViewController&)>(
                                 [](ComicPageViewController& page) { page.showImage(); }));
}

void ComicPageViewController::DidReceiveMemoryWarning()
{
    // Only the view lets go of the picture; image_ stays for the next appearance.
    tb::ViewController::DidReceiveMemoryWarning();
    if (IsViewLoaded())
        if (auto view = pageImageView())
            view->SetImage(tb::Image());
}

bool ComicPageViewController::ShouldAutorotateToInterfaceOrientation(tb::InterfaceOrientation o) const
{
    return tb::Application::Shared().Idiom() == tb::InterfaceIdiom::Pad || tb::IsPortrait(o);
}

void ComicPageViewController::setImage(const tb::Image& image)
{
    image_ = image;
    unreadable_ = false;
    showImage();
}

void ComicPageViewController::setUnreadable()
{
    image_ = tb::Image();
    unreadable_ = true;
    showImage();
}

void ComicPageViewController::dropImage()
{
    // unreadable_ is left alone, as a dropped picture can be decoded again.
    image_ = tb::Image();
    showImage();
}

void ComicPageViewController::showImage()
{
    if (!IsViewLoaded())
        return;
    GetView()->SetBackgroundColor(unreadable_ ? tb::Color::Grey(0.6f) : tb::Color::Black());
    if (auto view = pageImageView())
        view->SetImage(image_);
    if (auto label = Outlet<tb::Label>("unreadableLabel"))
        label->SetHidden(!unreadable_);
}
