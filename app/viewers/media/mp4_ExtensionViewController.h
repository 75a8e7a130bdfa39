// The "mp4" viewer: the movie player over the whole viewer. Unlike the other viewers it turns with the
// window's shape, and the player's view is set to the viewer's bounds whenever they change.
#pragma once

#include "app/viewers/media/MovieExtensionViewController.h"

class mp4_ExtensionViewController : public MovieExtensionViewController
{
  public:
    mp4_ExtensionViewController();
    ~mp4_ExtensionViewController() override;

    void ViewDidLoad() override;
    // The base's player, its view sized by this viewer rather than by autoresizing.
    void fileLoaded(const std::string& path) override;
    // Every orientation.
    bool ShouldAutorotateToInterfaceOrientation(tb::InterfaceOrientation o) const override;
    // The player's view takes the viewer's bounds.
    void DidRotateFromInterfaceOrientation(tb::InterfaceOrientation from) override;

  private:
    class ResizeWatcher;
    void FitPlayerView();
    ResizeWatcher* watcher_ = nullptr;
};
