// One page of the comic reader: the page's picture fitted in the view (on black), or, for a page that does
// not decode, grey with "This page cannot be shown.". Showing a page plays the page-turn sound unless the
// page skips it (the first page) or the user turned the sound off ("DisablePageFlipAudio").
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

class ComicPageViewController : public tb::ViewController
{
  public:
    static constexpr const char* kDisableAudioKey = "DisablePageFlipAudio";

    ComicPageViewController();

    bool skipAudio() const { return skipAudio_; }
    void setSkipAudio(bool skip) { skipAudio_ = skip; }
    uint32_t page() const { return page_; }
    void setPage(uint32_t page) { page_ = page; }

    // The decoded picture (null while it is not decoded); shown at once when the view exists.
    const tb::Image& image() const { return image_; }
    void setImage(const tb::Image& image);
    // The page was probed as a picture but does not decode.
    bool unreadable() const { return unreadable_; }
    void setUnreadable();
    // Lets go of the picture (the reader keeps only a few decoded).
    void dropImage();

    std::shared_ptr<tb::ImageView> pageImageView() const { return Outlet<tb::ImageView>("pageImageView"); }

    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    void DidReceiveMemoryWarning() override;
    bool ShouldAutorotateToInterfaceOrientation(tb::InterfaceOrientation o) const override;

    // The index (0 to 9) of the player the next sounding page plays.
    static int nextPlayer();
    static void resetNextPlayer();

  private:
    void showImage();

    bool skipAudio_ = false;
    uint32_t page_ = 0;
    tb::Image image_;
    bool unreadable_ = false;
};
