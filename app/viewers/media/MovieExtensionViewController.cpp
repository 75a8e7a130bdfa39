/*
 * Builds a new player for each loaded file and gives its view a frame and a superview before
 * playback starts, so the picture has its place from the beginning.
 */
#include "app/viewers/media/MovieExtensionViewController.h"

MovieExtensionViewController::MovieExtensionViewController(std::string interfaceName)
    : ExtensionViewController(std::move(interfaceName))
{
}

MovieExtensionViewController::~MovieExtensionViewController() = default;

void MovieExtensionViewController::fileLoaded(const std::string& path)
{
    // The assignment destroys the player of a file loaded earlier.
    player_ = std::make_unique<tb::MoviePlayerController>(path);
    player_->PrepareToPlay();
    const std::shared_ptr<tb::MoviePlayerView>& movie = player_->GetView();
    movie->SetFrame(GetView()->Bounds());
    // The platform's view follows the window's size the way its superview does.
    movie->SetAutoresizingMask(tb::FlexibleWidth | tb::FlexibleHeight);
    GetView()->AddSubview(movie);
    player_->Play();
}
