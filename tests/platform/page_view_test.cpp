// Turning pages: from the keyboard, clicks near the edges and drags, with the delegate told first and the
// pages' appearance calls in order; taps elsewhere go on to the controller below.
#include <string>
#include <vector>

#include "platform/ui/page_view_controller.h"
#include "tests/platform/ui_fixture.h"

namespace
{
using Log = std::vector<std::string>;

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
    std::vector<std::shared_ptr<Page>> pages;
    Log* log;
    std::shared_ptr<tb::ViewController> ViewControllerBefore(tb::PageViewController&, tb::ViewController& p) override
    {
        int i = static_cast<Page&>(p).number;
        return i > 0 ? pages[static_cast<size_t>(i - 1)] : nullptr;
    }
    std::shared_ptr<tb::ViewController> ViewControllerAfter(tb::PageViewController&, tb::ViewController& p) override
    {
        size_t i = static_cast<size_t>(static_cast<Page&>(p).number);
        return i + 1 < pages.size() ? pages[i + 1] : nullptr;
    }
    void WillTransitionToViewControllers(tb::PageViewController&, const std::vector<std::shared_ptr<tb::ViewController>>& n) override
    {
        log->push_back("will turn to " + std::to_string(static_cast<Page&>(*n.front()).number));
    }
};

class Reader : public tb::ViewController
{
  public:
    int taps = 0;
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
        log.clear();
    }
    int Shown() const { return static_cast<Page&>(*pages->ViewControllers().front()).number; }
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
    EXPECT_EQ(log, (Log{"will turn to 1", "appear 1"}));
    EXPECT_TRUE(pages->IsTurning());
    Settle();
    EXPECT_EQ(log, (Log{"will turn to 1", "appear 1", "gone 0"}));
    EXPECT_EQ(Shown(), 1);
    EXPECT_EQ(book->pages[0]->ParentViewController(), nullptr);
    Key(*pages->GetView(), Qt::Key_Right);
    Settle();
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
    Click(*book->pages[1]->GetView(), {10, 300});
    Settle();
    EXPECT_EQ(Shown(), 0);
    EXPECT_EQ(reader->taps, 0);
    Click(*book->pages[0]->GetView(), {w / 2, 300});
    EXPECT_EQ(reader->taps, 1);
    // A drag to the left brings the next page.
    QWidget* pw = book->pages[0]->GetView()->Widget();
    QTest::mousePress(pw, Qt::LeftButton, {}, QPoint(static_cast<int>(w / 2), 300));
    QTest::mouseMove(pw, QPoint(static_cast<int>(w / 2) - 100, 305));
    QTest::mouseRelease(pw, Qt::LeftButton, {}, QPoint(static_cast<int>(w / 2) - 100, 305));
    Settle();
    EXPECT_EQ(Shown(), 1);
    EXPECT_EQ(reader->taps, 1);
}

TEST_F(PageViewTest, SettingAPageShowsItWithoutAskingTheDelegate)
{
    bool done = false;
    pages->SetViewControllers({book->pages[2]}, tb::PageNavigationDirection::Forward, false, [&](bool) { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(log, (Log{"appear 2", "gone 0"}));
    EXPECT_EQ(Shown(), 2);
    EXPECT_EQ(book->pages[2]->GetView()->Frame(), pages->GetView()->Bounds());
}

} // namespace
