// The base of the movie viewers ("mp4", "avi", "mov"): when the file is here, a movie player of the platform
// fills the viewer's view and starts at once; its own control bar handles pausing and seeking. The player
// belongs to the viewer and goes with it. A file the player cannot play shows the player's message.
#pragma once

#include <memory>
#include <string>

#include "app/viewers/ExtensionViewController.h"
#include "platform/media/movie_player.h"

class MovieExtensionViewController : public ExtensionViewController
{
  public:
    explicit MovieExtensionViewController(std::string interfaceName);
    ~MovieExtensionViewController() override;

    // Makes the player for the local file, prepares it, lays its view over the viewer's bounds and plays.
    void fileLoaded(const std::string& path) override;

    const std::unique_ptr<tb::MoviePlayerController>& player() const { return player_; }

  protected:
    std::unique_ptr<tb::MoviePlayerController> player_;
};
