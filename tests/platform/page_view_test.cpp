// Turning pages: from the keyboard, clicks near the edges and drags, with the delegate told first and the
// pages' appearance calls in order; taps elsewhere go on to the controller below.
#include <string>
#include <vector>

#include "platform/ui/page_fold_view.h"
#include "platform/ui/page_view_controller.h"
#include "tests/platform/ui_fixture.h"

namespace
{
using Log = std::vector<std::string>;

// Drives a page controller over three numbered pages with key presses, clicks, mouse drags, direct
// drag calls and SetViewControllers. The pages and the Book, which is both data source and
// delegate, write to one shared log, so a test can compare a single sequence of announcements and
// appearance calls. The Reader is the parent controller and counts the single taps that reach it.
// An animated turn ends only as time passes, so tests call Settle or Advance before checking where
// it ended.
class Page : public tb::ViewController
{
  public:
    Page(int n, Log* log) : number(n), log_(log) {}
    void ViewWillAppear(bool) override { log_->push_back("appear " + std::to_string(number)); }
    void ViewDidDisappear(bool) override { log_->push_back("gone " + std::to_string(number)); }
    int number;

  private:
    Log* log_;
};

class Book : public tb::PageViewControllerDataSource, public tb::PageViewControllerDelegate
{
  public:
    // A page's index must equal its number, because both neighbour lookups index this vector with
    // the number of the page they are given.
    std::vector<std::shared_ptr<Page>> pages;
    Log* log;
    std::shared_ptr<tb::ViewController> ViewControllerBefore(tb::PageViewController&, tb::ViewController& p) override
    {
        int i = static_cast<Page&>(p).number;
        // Page 2 gives pages[1]. Page 0 gives null, and is tested before the subtraction so that
        // -1 is never cast to a huge index.
        return i > 0 ? pages[static_cast<size_t>(i - 1)] : nullptr;
    }
    std::shared_ptr<tb::ViewController> ViewControllerAfter(tb::PageViewController&, tb::ViewController& p) override
    {
        size_t i = static_cast<size_t>(static_cast<Page&>(p).number);
        // Adding 1 to the index, rather than taking 1 from the size, avoids wrapping when the
        // vector is empty. With three pages, number 1 gives pages[2] and number 2 gives null.
        return i + 1 < pages.size() ? pages[i + 1] : nullptr;
    }
    void WillTransitionToViewControllers(tb::PageViewController&, const std::vector<std::shared_ptr<tb::ViewController>>& n) override
    {
        // Only the first incoming page is logged, so the list must not be empty and must hold Page
        // objects for the cast to be valid.
        log->push_back("will turn to " + std::to_string(static_cast<Page&>(*n.front()).number));
    }
    void DidFinishAnimating(tb::PageViewController&, bool, const std::vector<std::shared_ptr<tb::ViewController>>&,
                            bool completed) override
    {
        log->push_back(completed ? "completed" : "sprang back");
    }
};

class Reader : public tb::ViewController
{
  public:
    int taps = 0;
    // The comparison adds 1 or 0, judged by the first touch alone, so a touch with any other tap
    // count leaves the total unchanged.
    void TouchesEnded(const tb::TouchSet& t, tb::TouchEvent&) override { taps += t.front().tapCount == 1; }
};

class PageViewTest : public UiTest
{
  protected:
    void SetUp() override
    {
        UiTest::SetUp();
        book = std::make_shared<Book>();
        book->log = &log;
        for (int i = 0; i < 3; ++i)
            book->pages.push_back(std::make_shared<Page>(i, &log));
        reader = std::make_shared<Reader>();
        window->SetRootViewController(reader);
        window->MakeKeyAndVisible();
        pages = std::make_shared<tb::PageViewController>();
        pages->SetDataSource(book);
        pages->SetDelegate(book);
        pages->GetView()->SetFrame(reader->GetView()->Bounds());
        reader->AddChildViewController(pages);
        reader->GetView()->AddSubview(pages->GetView());
        pages->SetViewControllers({book->pages[0]}, tb::PageNavigationDirection::Forward, false);
        // Setting page 0 makes appearance calls of its own; clearing them lets each test compare
        // the whole log.
        log.clear();
    }
    int Shown() const { return static_cast<Page&>(*pages->ViewControllers().front()).number; }
    // Declared before the objects that keep its address: members are destroyed in reverse order,
    // so the log outlives the fixture's hold on them.
    Log log;
    std::shared_ptr<Book> book;
    std::shared_ptr<Reader> reader;
    std::shared_ptr<tb::PageViewController> pages;
};

TEST_F(PageViewTest, KeysTurnAndTheEndsStop)
{
    pages->GetView()->Widget()->setFocus();
    Key(*pages->GetView(), Qt::Key_Left); // nothing before the first page
    EXPECT_EQ(Shown(), 0);
    Key(*pages->GetView(), Qt::Key_Right);
    // The incoming page hears that it appears as the turn starts; the outgoing one hears that it
    // has gone only once the animation is over, hence no "gone 0" yet.
    EXPECT_EQ(log, (Log{"will turn to 1", "appear 1"}));
    EXPECT_TRUE(pages->IsTurning());
    Settle();
    EXPECT_EQ(log, (Log{"will turn to 1", "appear 1", "gone 0", "completed"}));
    EXPECT_EQ(Shown(), 1);
    EXPECT_EQ(book->pages[0]->ParentViewController(), nullptr);
    Key(*pages->GetView(), Qt::Key_Right);
    Settle();
    // Page 2 has no successor, so the data source returns null and no turn starts.
    EXPECT_FALSE(pages->TurnForward()); // past the last page
    EXPECT_EQ(Shown(), 2);
}

TEST_F(PageViewTest, ClicksNearTheEdgesTurnAndOthersReachTheReader)
{
    auto page = book->pages[0]->GetView();
    float w = page->Bounds().Width();
    Click(*page, {w - 10, 300});
    Settle();
    EXPECT_EQ(Shown(), 1);
    // The click has to go to page 1's view, since that is now the page on the surface.
    Click(*book->pages[1]->GetView(), {10, 300});
    Settle();
    EXPECT_EQ(Shown(), 0);
    EXPECT_EQ(reader->taps, 0);
    Click(*book->pages[0]->GetView(), {w / 2, 300});
    EXPECT_EQ(reader->taps, 1);
    // A drag to the left past half the width brings the next page; a shorter one springs back.
    QWidget* pw = book->pages[0]->GetView()->Widget();
    // Sends the midpoint and then the end as moves, with a few points of vertical drift. pw is
    // page 0's widget, so each drag must begin while page 0 is shown.
    auto drag = [&](int from, int to) {
        QTest::mousePress(pw, Qt::LeftButton, {}, QPoint(from, 300));
        QTest::mouseMove(pw, QPoint((from + to) / 2, 303));
        QTest::mouseMove(pw, QPoint(to, 305));
        QTest::mouseRelease(pw, Qt::LeftButton, {}, QPoint(to, 305));
        Settle();
    };
    drag(static_cast<int>(w / 2), static_cast<int>(w / 2) - 100);
    EXPECT_EQ(Shown(), 0);
    // The travel is w / 2 + 20, just past half. If w were 320, going from 300 to 120 would cover
    // 180 against a half of 160.
    drag(static_cast<int>(w) - 20, static_cast<int>(w / 2) - 40);
    EXPECT_EQ(Shown(), 1);
    // Still the one tap from the click in the middle: neither drag was counted.
    EXPECT_EQ(reader->taps, 1);
}

TEST_F(PageViewTest, SettingAPageShowsItWithoutAskingTheDelegate)
{
    bool done = false;
    // Without animation the completion runs before the call returns, so no Settle is needed before
    // the checks.
    pages->SetViewControllers({book->pages[2]}, tb::PageNavigationDirection::Forward, false, [&](bool) { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(log, (Log{"appear 2", "gone 0"}));
    EXPECT_EQ(Shown(), 2);
    EXPECT_EQ(book->pages[2]->GetView()->Frame(), pages->GetView()->Bounds());
}

} // namespace

namespace
{
// Drags, as the surface reports them, in the pages' view from one x to another through the points between.
void DragThrough(tb::PageViewController& pages, std::vector<float> xs)
{
    // Needs at least one x. The last x is both moved to and released at, so {10, 50, 90} begins at
    // 10, moves to 50 and 90, and ends at 90.
    pages.DragBegan(xs.front());
    for (size_t i = 1; i < xs.size(); ++i)
        pages.DragMoved(xs[i]);
    pages.DragEnded(xs.back());
}

TEST_F(PageViewTest, ADragTurnsPastHalfTheWidthAndSpringsBackShortOfIt)
{
    const float w = pages->GetView()->Bounds().Width();
    // The rows share one controller and each starts on the page the row before left: 0, 0, 1, 1,
    // 0. Reordering them changes what they should expect.
    struct Row
    {
        const char* what;
        // Where the drag is released decides the outcome. The first row travels w / 2 - 30 and
        // springs back; the second travels w / 2 + 10 and turns.
        std::vector<float> xs;
        int shown;
        // A turn that springs back has no appearance calls, because pages hear of the change only
        // once the release commits to it.
        Log log;
    } rows[] = {
        {"short of half, forward", {w - 10, w - 100, w / 2 + 20}, 0, {"will turn to 1", "sprang back"}},
        {"past half, forward", {w - 10, w / 2, w / 2 - 20}, 1, {"will turn to 1", "appear 1", "gone 0", "completed"}},
        {"back short of half", {10, w / 2 - 20, 30}, 1, {"will turn to 0", "sprang back"}},
        {"back past half", {10, w / 2, w / 2 + 20}, 0, {"will turn to 0", "appear 0", "gone 1", "completed"}},
        {"back from the first page: no page", {10, w - 10}, 0, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        log.clear();
        DragThrough(*pages, row.xs);
        Settle();
        EXPECT_EQ(Shown(), row.shown);
        EXPECT_EQ(log, row.log);
        EXPECT_FALSE(pages->IsTurning());
        // Only the page shown stays a child, and only its view stays on the surface.
        EXPECT_EQ(pages->ChildViewControllers().size(), 1u);
        EXPECT_EQ(pages->GetView()->Subviews().size(), 1u);
    }
}

TEST_F(PageViewTest, TheFoldFollowsTheDragAndIsDrawnOverBothPages)
{
    book->pages[0]->GetView()->SetBackgroundColor(tb::Color::RGB255(200, 0, 0));
    book->pages[1]->GetView()->SetBackgroundColor(tb::Color::RGB255(0, 0, 200));
    const float w = pages->GetView()->Bounds().Width(), h = pages->GetView()->Bounds().Height();
    pages->DragBegan(w - 10);
    // A travel of a quarter of the width gives a progress of 0.25, measured from where the drag
    // began and not from the view's edge.
    pages->DragMoved(w - 10 - w / 4);
    EXPECT_TRUE(pages->IsTurning());
    EXPECT_NEAR(pages->TurnProgress(), 0.25f, 0.01f);
    EXPECT_EQ(log, (Log{"will turn to 1"})); // no appearance while dragging

    QImage shot = pages->GetView()->Widget()->grab().toImage();
    const int y = static_cast<int>(h / 2);
    // The flap lies between edge and fold, with edge on the left. The three samples below fall
    // left of it, in its middle and right of it.
    const float fold = tb::PageFoldView::FoldX(w, 0.25f), edge = tb::PageFoldView::EdgeX(w, 0.25f);
    QColor front = shot.pixelColor(static_cast<int>(edge / 2), y);
    QColor back = shot.pixelColor(static_cast<int>((edge + fold) / 2), y);
    QColor beneath = shot.pixelColor(static_cast<int>(w - 5), y);
    EXPECT_GT(front.red(), 150);    // the old page's front, left of the flap
    EXPECT_LT(front.blue(), 60);
    EXPECT_GT(back.red(), 200);     // the back: the red page lightened
    // The red page has no green at all, so this much green can only come from the lightening.
    EXPECT_GT(back.green(), 120);
    EXPECT_GT(beneath.blue(), 150); // the new page, right of the fold
    EXPECT_LT(beneath.red(), 60);

    pages->DragEnded(w - 10 - w / 4); // short of half: back to the start
    // A short step shows that springing back is animated: the progress has fallen but the turn is
    // not over.
    Advance(0.03);
    EXPECT_TRUE(pages->IsTurning());
    EXPECT_LT(pages->TurnProgress(), 0.25f);
    Settle();
    EXPECT_EQ(Shown(), 0);
}

TEST_F(PageViewTest, SettingAPageAnimatedFoldsOnTheClockThenCompletes)
{
    bool done = false;
    // Page 2 is set in Reverse from page 0, so the direction comes from the caller and not from
    // the page numbers.
    pages->SetViewControllers({book->pages[2]}, tb::PageNavigationDirection::Reverse, true, [&](bool c) { done = c; });
    EXPECT_TRUE(pages->IsTurning());
    EXPECT_EQ(log, (Log{"appear 2"}));
    Advance(tb::PageViewController::kTurnDuration / 2);
    EXPECT_TRUE(pages->IsTurning());
    EXPECT_GT(pages->TurnProgress(), 0.2f);
    // With the half already advanced this makes one and a half durations, well past the end.
    Advance(tb::PageViewController::kTurnDuration);
    EXPECT_FALSE(pages->IsTurning());
    EXPECT_TRUE(done);
    EXPECT_EQ(log, (Log{"appear 2", "gone 0"})); // the delegate hears only the user's turns
    // A turn under way is finished when the next page is set.
    pages->SetViewControllers({book->pages[1]}, tb::PageNavigationDirection::Forward, true);
    // No time passes between the two calls, so page 1 is still turning in when page 0 is set. The
    // single child checked below shows that page 1 was not left behind.
    pages->SetViewControllers({book->pages[0]}, tb::PageNavigationDirection::Forward, true);
    Settle();
    EXPECT_EQ(Shown(), 0);
    EXPECT_EQ(pages->ChildViewControllers().size(), 1u);
}

} // namespace
