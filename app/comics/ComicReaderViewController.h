// The comic reader: the pages of an unpacked comic, one at a time, turned in a page view controller, with a
// slider over the page numbers in a toolbar at the bottom and a bubble over the slider's thumb that shows
// "page/count" while it is dragged. The bars (navigation bar and slider toolbar) hide after 4 s without a
// touch and come back on a single click in the middle of the page and at the first and the last page. The
// gear button turns the page-turn sound off and on.
//
// Pages arrive as records (path and probed size), collected on the unpacking worker. The reader decodes the
// page shown and its two neighbours on a worker, at the view's size, and keeps at most kDecodedPages of them.
#pragma once

#include <QSize>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/comics/ComicPageViewController.h"
#include "app/comics/Zorbel.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/controls.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/page_view_controller.h"

// One page of a comic: the file's path, its name (the sort key) and the picture's size as probed.
struct ComicPageRecord
{
    std::string path;
    std::string file;
    QSize size;
};
using ComicPageRecords = std::vector<ComicPageRecord>;

class ComicReaderViewController : public tb::ViewController,
                                  public tb::PageViewControllerDataSource,
                                  public tb::PageViewControllerDelegate,
                                  public tb::ActionSheetDelegate
{
  public:
    static constexpr double kHideAfter = 4.0;
    static constexpr size_t kDecodedPages = 5;

    // Runs a job away from the main thread (a thread of its own per job by default; tests put in theirs).
    using Executor = std::function<void(std::function<void()>)>;
    static void SetExecutor(Executor executor);

    // The pages of an unpacked folder (run on the unpacking worker): the single folder it holds, if that is
    // all it holds; then every entry that probes as a picture, sorted by name in UTF-16 code units.
    static ComicPageRecords collectPages(const std::string& folder);
    // The same in the form the archive viewers' worker step takes.
    static std::shared_ptr<void> collect(const std::string& folder, const std::atomic<bool>& stop);

    ComicReaderViewController();
    ~ComicReaderViewController() override;

    void setImages(ComicPageRecords images) { images_ = std::move(images); }
    const ComicPageRecords& images() const { return images_; }

    void ViewDidLoad() override;
    void ViewWillDisappear(bool animated) override;
    void ViewDidUnload() override;
    bool ShouldAutorotateToInterfaceOrientation(tb::InterfaceOrientation o) const override;
    void TouchesEnded(const tb::TouchSet& touches, tb::TouchEvent& event) override;

    // Slider actions.
    void sliderMoveStart();
    void sliderValueChanged();
    void sliderMoveFinished();
    // The centre of the slider's thumb, in the reader's view.
    float xPositionFromSliderValue(const tb::Slider& slider) const;

    void updateControls();
    void fadeUIOut();
    void fadeUIIn();
    void onSettings();

    std::shared_ptr<ComicPageViewController> viewControllerAtIndex(size_t index) const;
    size_t indexOfViewController(const tb::ViewController& page) const; // npos when not found

    // The page view controller's data source and delegate.
    std::shared_ptr<tb::ViewController> ViewControllerBefore(tb::PageViewController&, tb::ViewController& page) override;
    std::shared_ptr<tb::ViewController> ViewControllerAfter(tb::PageViewController&, tb::ViewController& page) override;
    void WillTransitionToViewControllers(tb::PageViewController&,
                                         const std::vector<std::shared_ptr<tb::ViewController>>& next) override;
    void DidFinishAnimating(tb::PageViewController&, bool finished,
                            const std::vector<std::shared_ptr<tb::ViewController>>& previous, bool completed) override;
    void ActionSheetClickedButtonAtIndex(tb::ActionSheet& sheet, int index) override;

    // What tests look at.
    const std::vector<std::shared_ptr<ComicPageViewController>>& pages() const { return pages_; }
    const std::shared_ptr<tb::PageViewController>& pageController() const { return pageController_; }
    std::shared_ptr<tb::Slider> slider() const { return Outlet<tb::Slider>("slider"); }
    std::shared_ptr<tb::View> sliderToolbar() const { return Outlet<tb::View>("sliderToolbar"); }
    const std::shared_ptr<Zorbel>& zorbel() const { return zorbel_; }
    bool timerEnabled() const { return timerEnabled_; }
    std::optional<double> lastUpdatedTime() const { return lastUpdatedTime_; }
    // The pages decoded now (page indices).
    std::vector<size_t> decodedPages() const;
    // The page shown (its index), or npos.
    size_t currentIndex() const;

  private:
    void doLoading();
    void pagesMade();
    void showPageState(size_t index);
    void decodeAround(size_t index);
    void decoded(size_t index, QImage image, float density);
    void dropPages();
    tb::Point bubblePoint() const;
    std::string counter(long page) const;

    ComicPageRecords images_;
    std::vector<std::shared_ptr<ComicPageViewController>> pages_;
    std::optional<double> lastUpdatedTime_;
    bool timerEnabled_ = false;
    std::shared_ptr<tb::PageViewController> pageController_;
    std::shared_ptr<Zorbel> zorbel_;
    std::shared_ptr<tb::Timer> timer_;
    std::vector<size_t> decoded_;   // decoded pages, oldest first
    std::set<size_t> decoding_;     // on the worker now
    std::set<size_t> unreadable_;   // probed, but they do not decode
};
