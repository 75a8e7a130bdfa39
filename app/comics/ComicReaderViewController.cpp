/*
 * Takes a comic from a folder of unpacked files to pages that can be turned. The unpacking worker
 * probes the files; later, on the main thread, pagesMade builds a controller for each record and
 * the pager around them, so the records must be set by then. Pictures are decoded in background
 * jobs around the page in view and return through decoded, which evicts the farthest ones. Indices
 * count from 0, while the slider, the title and the bubble count from 1. A repeating timer hides
 * the bars after a quiet spell.
 */
#include "app/comics/ComicReaderViewController.h"

#include <QDir>
#include <QImageReader>
#include <QString>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/browsers/UILoadingView.h"
#include "platform/services/clock.h"
#include "platform/services/dispatch.h"
#include "platform/services/system_log.h"
#include "platform/services/user_defaults.h"
#include "platform/ui/application.h"

namespace fs = std::filesystem;

namespace
{
// Guards the executor slot, which can be read and replaced from different threads.
std::mutex executorMutex;
ComicReaderViewController::Executor& CurrentExecutor()
{
    // A function static is built on first use, so it does not depend on the order in which globals
    // are initialised.
    static ComicReaderViewController::Executor executor;
    return executor;
}

void RunAway(std::function<void()> job)
{
    // The executor is copied under the lock and called outside it. An executor that runs the job
    // at once may thus reach RunAway or SetExecutor again without locking the mutex twice. With no
    // executor set, each job gets a detached thread of its own.
    ComicReaderViewController::Executor executor;
    {
        std::lock_guard lock(executorMutex);
        executor = CurrentExecutor();
    }
    if (executor)
        executor(std::move(job));
    else
        std::thread(std::move(job)).detach();
}

// The whole page number last written into a bubble (shared by every reader).
long lastBubblePage = 0;

// The largest size_t, so it also fails every "index >= pages_.size()" check.
constexpr size_t kNotFound = static_cast<size_t>(-1);
} // namespace

void ComicReaderViewController::SetExecutor(Executor executor)
{
    // Setting an empty executor brings back the detached threads.
    std::lock_guard lock(executorMutex);
    CurrentExecutor() = std::move(executor);
}

// ---------------------------------------------------------------------------------------------------------
// Collecting (on the unpacking worker)

ComicPageRecords ComicReaderViewController::collectPages(const std::string& unpacked)
{
    std::string folder = unpacked;
    std::error_code ec;
    {
        // An archive often wraps its pages in one folder. If "Book" is the only entry of "out",
        // the pages are read from "out/Book"; with a second entry beside it, the listing stays at
        // "out". Only one level is entered this way.
        std::vector<fs::directory_entry> entries;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            entries.push_back(*it);
        if (entries.size() == 1 && entries.front().is_directory(ec))
            folder = folder + "/" + entries.front().path().filename().string();
    }
    tb::systemLog("Finished unzip. Temp directory is: " + folder);

    ComicPageRecords pages;
    // Subfolders are not searched. The error code overloads do not throw on a file system error,
    // so a folder that cannot be read gives an empty list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    {
        if (!it->is_regular_file(ec))
            continue;
        const std::string name = it->path().filename().string();
        const std::string path = folder + "/" + name;
        // Probed only: the format from the content, and the size; nothing is decoded here.
        QImageReader reader(QString::fromStdString(path));
        // A PNG named ".jpg" is still accepted, and a text file named ".jpg" is not.
        reader.setDecideFormatFromContent(true);
        if (!reader.canRead())
            continue;
        // The size is needed later to work out the decoding target, so a file whose header gives
        // none is left out.
        QSize size = reader.size();
        if (!size.isValid() || size.isEmpty())
            continue;
        pages.push_back({path, name, size});
    }
    tb::systemLog("Images loaded");
    // Directory order is unspecified, so the names decide the page order. They compare as text,
    // not as numbers: "02.jpg" comes before "10.jpg", but "10.jpg" comes before "2.jpg".
    std::sort(pages.begin(), pages.end(), [](const ComicPageRecord& a, const ComicPageRecord& b) {
        return QString::fromStdString(a.file) < QString::fromStdString(b.file);
    });
    return pages;
}

std::shared_ptr<void> ComicReaderViewController::collect(const std::string& folder, const std::atomic<bool>&)
{
    // Wrapped as an untyped pointer for the archive viewer; whoever unwraps it must cast back to
    // ComicPageRecords.
    return std::make_shared<ComicPageRecords>(collectPages(folder));
}

// ---------------------------------------------------------------------------------------------------------
// The reader's life

ComicReaderViewController::ComicReaderViewController() : tb::ViewController("ComicReaderViewController") {}

ComicReaderViewController::~ComicReaderViewController()
{
    // The timer repeats until it is invalidated. Its callback holds the reader weakly, so it does
    // not prevent this destructor from running.
    if (timer_)
        timer_->Invalidate();
}

void ComicReaderViewController::ViewDidLoad()
{
    tb::ViewController::ViewDidLoad();
    // The slider, the gear and the timer belong to this reader; a strong pointer in their
    // callbacks would form a cycle and keep it alive.
    std::weak_ptr<ComicReaderViewController> self =
        std::static_pointer_cast<ComicReaderViewController>(shared_from_this());
    // Adapts a member function without arguments to the callback form of a control, and does
    // nothing once the reader is gone.
    auto call = [self](void (ComicReaderViewController::*action)()) {
        return [self, action](tb::Control&, tb::ControlEvent) {
            if (auto reader = self.lock())
                ((*reader).*action)();
        };
    };
    if (auto s = slider())
    {
        s->AddTarget(tb::TouchDown, call(&ComicReaderViewController::sliderMoveStart));
        s->AddTarget(tb::TouchUpInside | tb::TouchUpOutside, call(&ComicReaderViewController::sliderMoveFinished));
        s->AddTarget(tb::ValueChanged, call(&ComicReaderViewController::sliderValueChanged));
    }

    std::shared_ptr<tb::View> view = GetView();
    // pagesMade finds the overlay by the same test on the last subview, so nothing may be laid
    // above it before then.
    if (view->Subviews().empty() || !dynamic_cast<UILoadingView*>(view->Subviews().back().get()))
    {
        auto loading = tb::Make<UILoadingView>(view->Bounds());
        loading->SetBackgroundColor(view->BackgroundColor());
        view->AddSubview(loading);
    }

    auto gear = std::make_shared<tb::BarButtonItem>(tb::Image::Named("19-gear.png"), tb::BarButtonStyle::Bordered,
                                                    [self](tb::BarButtonItem&) {
                                                        if (auto reader = self.lock())
                                                            reader->onSettings();
                                                    });
    gear->SetName("settings");
    GetNavigationItem().rightBarButtonItem = gear;
    NavigationItemChanged();

    timerEnabled_ = true;
    // Ticks once a second for the reader's whole life; timerEnabled_ pauses its effect without
    // stopping it.
    timer_ = tb::Timer::Scheduled(1.0, true, [self](tb::Timer&) {
        if (auto reader = self.lock())
            reader->updateControls();
    });
    lastUpdatedTime_ = tb::RunLoop::Main().Now();
    fadeUIIn();
    doLoading();
}

void ComicReaderViewController::doLoading()
{
    // Only data is made away from the main thread; the pages' controllers and the pager are made back on it.
    std::weak_ptr<ComicReaderViewController> self =
        std::static_pointer_cast<ComicReaderViewController>(shared_from_this());
    // The job makes nothing itself; it only sends pagesMade back to the main thread.
    RunAway([self] {
        tb::DispatchToMain(self, std::function<void(ComicReaderViewController&)>(
                                     [](ComicReaderViewController& reader) { reader.pagesMade(); }));
    });
}

void ComicReaderViewController::pagesMade()
{
    // From here pages_[i] belongs to images_[i], and decodeAround relies on the two having the
    // same order and length.
    pages_.clear();
    for (size_t i = 0; i < images_.size(); ++i)
    {
        auto page = std::make_shared<ComicPageViewController>();
        page->setPage(static_cast<uint32_t>(i + 1));
        pages_.push_back(std::move(page));
    }
    // The total comes from pages_, so this has to follow the loop: 24 pages give "1/24".
    SetTitle(counter(1));

    std::shared_ptr<tb::View> view = GetView();
    pageController_ = std::make_shared<tb::PageViewController>(tb::PageTransitionStyle::PageCurl);
    auto self = std::static_pointer_cast<ComicReaderViewController>(shared_from_this());
    pageController_->SetDataSource(std::static_pointer_cast<tb::PageViewControllerDataSource>(self));
    pageController_->SetDelegate(std::static_pointer_cast<tb::PageViewControllerDelegate>(self));
    pageController_->GetView()->SetAutoresizingMask(tb::FlexibleWidth | tb::FlexibleHeight);
    pageController_->GetView()->SetFrame(view->Bounds());

    // Without pages the pager is never attached. Popping may release the navigation stack's hold
    // on this reader; the local self keeps it alive until the return.
    if (pages_.empty())
    {
        if (tb::NavigationController* navigation = GetNavigationController())
            navigation->PopToRootViewController(true);
        tb::AlertView::Make("No pages", "No pages could be loaded for the selected comic.", {}, "OK", {})->Show();
        return;
    }
    // The first page appears because the comic opens, not because a page was turned. The flag
    // stays set, so coming back to this page is silent too.
    pages_.front()->setSkipAudio(true);
    decodeAround(0);
    pageController_->SetViewControllers({pages_.front()}, tb::PageNavigationDirection::Forward, false);
    if (!view->Subviews().empty() && dynamic_cast<UILoadingView*>(view->Subviews().back().get()))
        view->Subviews().back()->RemoveFromSuperview();
    AddChildViewController(pageController_);
    view->AddSubview(pageController_->GetView());
    pageController_->DidMoveToParentViewController(this);
    // The pager's view has just been added on top and would cover the slider.
    if (auto bar = sliderToolbar())
        view->BringSubviewToFront(bar.get());
    // The slider counts in page numbers, from 1 to the page count, so an index is its value less
    // one.
    if (auto s = slider())
    {
        s->SetValue(1);
        s->SetMaximumValue(static_cast<float>(pages_.size()));
        s->SetMinimumValue(1);
    }
}

void ComicReaderViewController::ViewWillDisappear(bool animated)
{
    // The view also disappears when another screen merely covers it; the pages are given up only
    // once the reader has left the stack.
    if (!IsOnNavigationStack())
        dropPages();
    if (zorbel_)
        zorbel_->dismiss(); // left while the slider was held
    timerEnabled_ = false;
    // The status bar and the navigation bar are shared with other screens, so they must not stay
    // hidden after this one.
    fadeUIIn();
    tb::ViewController::ViewWillDisappear(animated);
}

void ComicReaderViewController::dropPages()
{
    pages_.clear();
    decoded_.clear();
    // Jobs still running are not cancelled. With their marks gone, decoded ignores what they bring
    // back.
    decoding_.clear();
    unreadable_.clear();
}

void ComicReaderViewController::ViewDidUnload()
{
    tb::ViewController::ViewDidUnload();
    tb::systemLog("ComicReaderViewController will unload");
}

bool ComicReaderViewController::ShouldAutorotateToInterfaceOrientation(tb::InterfaceOrientation o) const
{
    return tb::Application::Shared().Idiom() == tb::InterfaceIdiom::Pad || tb::IsPortrait(o);
}

std::string ComicReaderViewController::counter(long page) const
{
    return std::to_string(page) + "/" + std::to_string(pages_.size());
}

// ---------------------------------------------------------------------------------------------------------
// Pages

std::shared_ptr<ComicPageViewController> ComicReaderViewController::viewControllerAtIndex(size_t index) const
{
    // Also turns kNotFound into null.
    if (pages_.empty() || index >= pages_.size())
        return nullptr;
    return pages_[index];
}

size_t ComicReaderViewController::indexOfViewController(const tb::ViewController& page) const
{
    // Pages are told apart by address, so a controller from elsewhere gives kNotFound.
    for (size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i].get() == &page)
            return i;
    return kNotFound;
}

size_t ComicReaderViewController::currentIndex() const
{
    if (!pageController_ || pageController_->ViewControllers().empty())
        return kNotFound;
    return indexOfViewController(*pageController_->ViewControllers().front());
}

std::shared_ptr<tb::ViewController> ComicReaderViewController::ViewControllerBefore(tb::PageViewController&,
                                                                                    tb::ViewController& page)
{
    size_t index = indexOfViewController(page);
    // Null tells the pager that there is nothing to turn to. The check also keeps index - 1 from
    // wrapping below 0.
    if (index == 0 || index == kNotFound)
        return nullptr;
    return viewControllerAtIndex(index - 1);
}

std::shared_ptr<tb::ViewController> ComicReaderViewController::ViewControllerAfter(tb::PageViewController&,
                                                                                   tb::ViewController& page)
{
    size_t index = indexOfViewController(page);
    if (index == kNotFound || index + 1 == pages_.size())
        return nullptr;
    return viewControllerAtIndex(index + 1);
}

void ComicReaderViewController::WillTransitionToViewControllers(
    tb::PageViewController&, const std::vector<std::shared_ptr<tb::ViewController>>& next)
{
    // Runs as a turn begins, so the title, the slider and the decoding are ahead of the animation.
    // DidFinishAnimating puts the first two back if the turn is given up.
    if (next.size() != 1)
        return;
    size_t k = indexOfViewController(*next.front());
    if (k == kNotFound)
        return;
    // The bars come back at either end of the comic.
    if (k == 0 || k + 1 == pages_.size())
        fadeUIIn();
    showPageState(k);
    decodeAround(k);
}

void ComicReaderViewController::DidFinishAnimating(tb::PageViewController&, bool,
                                                   const std::vector<std::shared_ptr<tb::ViewController>>&,
                                                   bool completed)
{
    // Asks the pager which page it settled on, which holds for finished and abandoned turns alike.
    size_t shown = currentIndex();
    if (shown == kNotFound)
        return;
    // A turn given up half-way: the title and the slider go back to the page still shown.
    if (!completed)
        showPageState(shown);
    decodeAround(shown);
}

void ComicReaderViewController::showPageState(size_t index)
{
    // Index 4 of 24 pages sets the slider to 5 and the title to "5/24".
    if (auto s = slider())
        s->SetValue(static_cast<float>(index + 1));
    SetTitle(counter(static_cast<long>(index + 1)));
}

// ---------------------------------------------------------------------------------------------------------
// Decoding on demand

std::vector<size_t> ComicReaderViewController::decodedPages() const { return decoded_; }

void ComicReaderViewController::decodeAround(size_t index)
{
    // Queues the given page and its two neighbours, leaving out those already decoded, under way
    // or known to be unreadable. It returns at once; the pictures arrive later through decoded.
    if (index >= pages_.size())
        return;
    tb::Size area = GetView()->Bounds().size;
    // Decoded for the screen's pixels: HiDPI screens get pictures of their own density.
    const qreal density = std::max<qreal>(1, GetView()->Widget()->devicePixelRatioF());
    area = {static_cast<float>(area.width * density), static_cast<float>(area.height * density)};
    std::weak_ptr<ComicReaderViewController> self =
        std::static_pointer_cast<ComicReaderViewController>(shared_from_this());
    // The page itself goes first, then the next, then the one before. At index 0, index - 1 wraps
    // to the largest size_t and is skipped by the range check below.
    for (size_t i : {index, index + 1, index - 1})
    {
        if (i >= pages_.size() || decoding_.count(i) || unreadable_.count(i) ||
            std::find(decoded_.begin(), decoded_.end(), i) != decoded_.end())
            continue;
        // Marked before the job starts, so a second call during the same turn does not decode the
        // page twice. decoded takes the mark away.
        decoding_.insert(i);
        const ComicPageRecord& record = images_[i];
        // A view of 400 by 600 at density 2 gives an area of 800 by 1200. A page of 1600 by 2000
        // is then decoded at 800 by 1000, while one of 400 by 300 would have to grow and keeps its
        // own size.
        QSize target = record.size;
        if (area.width > 0 && area.height > 0 && target.isValid())
        {
            // Fitted in the view, never enlarged.
            QSize fitted = target.scaled(QSize(static_cast<int>(area.width), static_cast<int>(area.height)),
                                         Qt::KeepAspectRatio);
            // A very narrow page can round to a side of 0; at least one pixel is kept.
            if (fitted.width() < target.width())
                target = fitted.expandedTo(QSize(1, 1));
        }
        // The job gets copies of the path and the sizes, so it never touches images_, which the
        // main thread may change.
        RunAway([self, i, path = record.path, target, density] {
            QImageReader reader(QString::fromStdString(path));
            reader.setDecideFormatFromContent(true);
            // Has to be set before read, which then delivers the picture already scaled.
            reader.setScaledSize(target);
            QImage image = reader.read();
            tb::DispatchToMain(self, std::function<void(ComicReaderViewController&)>(
                                         [i, image, density](ComicReaderViewController& r) {
                                             r.decoded(i, image, static_cast<float>(density));
                                         }));
        });
    }
}

void ComicReaderViewController::decoded(size_t index, QImage image, float density)
{
    if (!decoding_.erase(index) || index >= pages_.size())
        return; // the reader was left meanwhile
    if (image.isNull())
    {
        // Remembered so that decodeAround does not try the file again each time the page comes
        // near.
        unreadable_.insert(index);
        pages_[index]->setUnreadable();
        return;
    }
    // The density travels with the picture, so its extra pixels make it sharper rather than
    // larger.
    pages_[index]->setImage(tb::Image(std::move(image), density));
    decoded_.push_back(index);
    // Keep the few nearest the page shown (or being turned to).
    // The slider follows the page being turned to from the start of the turn.
    size_t centre = index;
    // A slider value of 5 means index 4. Without a slider the pager's page is used, and failing
    // that the page just decoded.
    if (auto s = slider())
        centre = static_cast<size_t>(std::max(0.0f, s->Value() - 1));
    else if (size_t shown = currentIndex(); shown != kNotFound)
        centre = shown;
    // With the page in view at index 7 and pages 4, 6, 7 and 8 decoded, page 4 is the farthest and
    // goes first. The page just decoded can itself be dropped if the reader has moved far from it
    // meanwhile.
    while (decoded_.size() > kDecodedPages)
    {
        // Indices are unsigned, so the smaller is taken from the larger to avoid wrapping.
        auto distance = [centre](size_t i) { return i > centre ? i - centre : centre - i; };
        auto far = std::max_element(decoded_.begin(), decoded_.end(),
                                    [&](size_t a, size_t b) { return distance(a) < distance(b); });
        pages_[*far]->dropImage();
        decoded_.erase(far);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Slider and bubble

float ComicReaderViewController::xPositionFromSliderValue(const tb::Slider& s) const
{
    auto* self = const_cast<ComicReaderViewController*>(this);
    tb::Point origin = s.ConvertPointToView({0, 0}, self->GetView().get());
    // The middle of the thumb travels from half a thumb inside the left edge to half a thumb
    // inside the right one. With a width of 300, a thumb of 20 and the value halfway, x is 10 +
    // 280 * 0.5 = 150 from the slider's left edge.
    float thumb = s.ThumbSize().width;
    float range = s.MaximumValue() - s.MinimumValue();
    // A comic of one page has a range of 0; the thumb then counts as being at the left end.
    float fraction = range != 0 ? (s.Value() - s.MinimumValue()) / range : 0;
    return origin.x + thumb / 2 + (s.Frame().Width() - thumb) * fraction;
}

tb::Point ComicReaderViewController::bubblePoint() const
{
    auto s = slider();
    auto bar = sliderToolbar();
    if (!s || !bar)
        return {};
    // The bubble is placed over the thumb, at the upper edge of the toolbar.
    return {xPositionFromSliderValue(*s), bar->Frame().Y()};
}

void ComicReaderViewController::sliderMoveStart()
{
    auto s = slider();
    if (!s)
        return;
    // The fraction is cut off, so 4.9 still counts as page 4.
    long whole = static_cast<long>(s->Value());
    lastBubblePage = whole;
    zorbel_ = Zorbel::showAtPoint(bubblePoint(), *GetView(), counter(whole));
    // The bars must not fade while the slider in them is being held.
    timerEnabled_ = false;
}

void ComicReaderViewController::sliderValueChanged()
{
    auto s = slider();
    if (!s)
        return;
    long whole = static_cast<long>(s->Value());
    // The slider reports tiny movements too; the bubble is redone only when the whole page number
    // changes.
    if (whole == lastBubblePage)
        return;
    lastBubblePage = whole;
    Zorbel::updateText(counter(whole));
    if (zorbel_)
        zorbel_->layoutAtPoint(bubblePoint(), *GetView());
}

void ComicReaderViewController::sliderMoveFinished()
{
    auto s = slider();
    if (!s)
        return;
    if (zorbel_)
        zorbel_->dismiss();
    long whole = static_cast<long>(s->Value());
    tb::systemLog("Slider move finished at page: " + std::to_string(whole));
    // Page 5 is index 4. The lower bound of 1 keeps a smaller value from wrapping to a huge index.
    if (auto page = viewControllerAtIndex(static_cast<size_t>(std::max(1L, whole) - 1)); page && pageController_)
    {
        decodeAround(static_cast<size_t>(whole - 1));
        pageController_->SetViewControllers({page}, tb::PageNavigationDirection::Forward, true);
    }
    SetTitle(counter(whole));
    // The quiet spell starts afresh on release, so the bars do not vanish at the next tick.
    lastUpdatedTime_ = tb::RunLoop::Main().Now();
    timerEnabled_ = true;
}

// ---------------------------------------------------------------------------------------------------------
// Bars

void ComicReaderViewController::updateControls()
{
    if (timerEnabled_)
        fadeUIOut();
}

void ComicReaderViewController::fadeUIOut()
{
    // Called at each tick, but does nothing until kHideAfter has passed since the bars were last
    // shown or the slider was let go.
    if (!lastUpdatedTime_ || tb::RunLoop::Main().Now() - *lastUpdatedTime_ < kHideAfter)
        return;
    tb::NavigationController* navigation = GetNavigationController();
    tb::Application& app = tb::Application::Shared();
    // Already hidden, so later ticks change nothing. Without a navigation controller the status
    // bar alone decides.
    if (app.IsStatusBarHidden() && (!navigation || navigation->IsNavigationBarHidden()))
        return;
    app.SetStatusBarHidden(true);
    if (navigation)
        navigation->SetNavigationBarHidden(true, false);
    if (auto bar = sliderToolbar())
        bar->SetHidden(true);
}

void ComicReaderViewController::fadeUIIn()
{
    // Noted even if the bars are already visible, so a tap also prolongs their stay.
    lastUpdatedTime_ = tb::RunLoop::Main().Now();
    tb::Application::Shared().SetStatusBarHidden(false);
    if (tb::NavigationController* navigation = GetNavigationController())
        navigation->SetNavigationBarHidden(false, false);
    if (auto bar = sliderToolbar())
        bar->SetHidden(false);
}

void ComicReaderViewController::TouchesEnded(const tb::TouchSet& touches, tb::TouchEvent&)
{
    if (touches.empty())
        return;
    int taps = touches.front().tapCount;
    tb::systemLog("Touches count: " + std::to_string(taps));
    // The second tap of a double tap arrives with a count of 2 and is ignored here.
    if (taps == 1)
        fadeUIIn();
}

// ---------------------------------------------------------------------------------------------------------
// The gear: the page-turn sound off or on

void ComicReaderViewController::onSettings()
{
    // The stored key means "sound off", so the button offers the opposite of the present state.
    const bool silent = tb::UserDefaults::Standard().BoolForKey(ComicPageViewController::kDisableAudioKey);
    std::weak_ptr<tb::ActionSheetDelegate> self =
        std::static_pointer_cast<ComicReaderViewController>(shared_from_this());
    auto sheet = tb::ActionSheet::Make(std::nullopt, self, "Cancel", std::nullopt,
                                       {silent ? "Turn page sound on" : "Turn page sound off"});
    sheet->ShowInView(GetView());
}

void ComicReaderViewController::ActionSheetClickedButtonAtIndex(tb::ActionSheet& sheet, int index)
{
    // Cancel changes nothing.
    if (index != sheet.FirstOtherButtonIndex())
        return;
    tb::UserDefaults& defaults = tb::UserDefaults::Standard();
    // Flips the value stored now. Pages read the key each time they appear, so the change is heard
    // from the next page shown.
    defaults.SetBool(ComicPageViewController::kDisableAudioKey,
                     !defaults.BoolForKey(ComicPageViewController::kDisableAudioKey));
}
