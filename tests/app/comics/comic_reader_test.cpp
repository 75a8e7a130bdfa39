// The comic viewers and the reader on real archives made at test time (tests/support/make_comics.py over
// pages drawn here): collecting and sorting the pages, the descent into a single folder, the pages that are
// skipped or do not decode, the slider with its bubble, the bars on the run loop's clock, turns that complete
// or spring back, decoding on demand, leaving, and the page-turn sound through a counting fake.
#include <QImage>
#include <QPainter>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "app/browsers/FileSystemFileLoader.h"
#include "app/comics/ComicReaderViewController.h"
#include "app/comics/PageTurnSound.h"
#include "app/viewers/ExtensionRegistry.h"
#include "app/viewers/archives/ArchiveExtensionViewController.h"
#include "platform/services/system_log.h"
#include "platform/ui/page_fold_view.h"
#include "tests/app/viewer_fixture.h"

namespace fs = std::filesystem;

namespace
{

// The colour of page n (1 to 12): a hue of its own.
QColor PageColour(int n) { return QColor::fromHsv((n * 30) % 360, 200, 220); }

// Records the index of each play in the order they come, so a test can check both how many sounds
// were asked for and which player of the pool was due.
class CountingPlayers : public PageTurnPlayers
{
  public:
    void play(int index) override { played.push_back(index); }
    std::vector<int> played;
};

// Runs the reader without threads or real time: jobs run inline or wait in held, posted work runs
// when a test pumps, and timers and animations follow the fixture's clock. The archives are made
// once for the suite, while the players, the executors and the navigation root are set anew for
// each test.
class ComicReaderTest : public CachedViewerTest
{
  protected:
    static void SetUpTestSuite()
    {
        fixtures = new TempHome;
        const std::string pages = fixtures->Path() + "/pages";
        fs::create_directories(pages);
        for (int n = 1; n <= 12; ++n)
        {
            // 300 by 400 matters to later tests: it is the largest size a decoded page may have,
            // and its shape decides where the mid-fold test takes its pixels.
            QImage page(300, 400, QImage::Format_RGB32);
            page.fill(PageColour(n));
            QPainter p(&page);
            QFont font;
            font.setPixelSize(120);
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(page.rect(), Qt::AlignCenter, QString::number(n));
            p.end();
            // The numbers are not padded, so name order differs from number order and a reader
            // sorting by number would be caught.
            ASSERT_TRUE(page.save(QString::fromStdString(pages + "/page" + std::to_string(n) + ".png")));
        }
        const std::string script = std::string(TB_RESOURCES) + "/../tests/support/make_comics.py";
        // The quotes keep paths with spaces whole. A script that fails gives a status other than 0
        // and stops the suite here, before tests open archives that were not made.
        ASSERT_EQ(std::system(("python3 '" + script + "' '" + pages + "' '" + fixtures->Path() + "/comics'").c_str()), 0);
    }
    void SetUp() override
    {
        CachedViewerTest::SetUp();
        CacheFilesOf(fixtures->Path() + "/comics");
        // The workers run at once; what they post runs as the test pumps the main queue.
        ArchiveExtensionViewController::SetExecutor([](std::function<void()> job) { job(); });
        // The flag is read as each job is handed over, so a test can open a comic with decoding
        // running at once and begin to hold jobs later. The lambda captures this fixture, so
        // TearDown has to replace it before the fixture is gone.
        ComicReaderViewController::SetExecutor([this](std::function<void()> job) {
            if (holdDecoding)
                held.push_back(std::move(job));
            else
                job();
        });
        players = std::make_shared<CountingPlayers>();
        setPageTurnPlayers(players);
        // The next player's index is shared by all pages and outlives a reader. Without the reset
        // the first sound of a test would carry on from the test before, and the expected lists
        // that start at 0 would fail.
        ComicPageViewController::resetNextPlayer();
        root = std::make_shared<tb::ViewController>();
        Show(root);
    }
    void TearDown() override
    {
        ArchiveExtensionViewController::SetExecutor({});
        ComicReaderViewController::SetExecutor({});
        setPageTurnPlayers(nullptr);
        // The hidden status bar belongs to the shared application, not to the reader, so a test
        // that ends with the bars hidden would pass that on to the next one.
        tb::Application::Shared().SetStatusBarHidden(false);
        CachedViewerTest::TearDown();
    }

    // Runs what is posted to the main thread and what falls due now, until nothing more comes.
    void Pump()
    {
        // A job run from the queue may post another or make a timer due, so one round is not
        // enough. Six rounds are a fixed limit. Advancing by 0 runs what is due without using up
        // any of the time before the bars hide.
        for (int i = 0; i < 6; ++i)
        {
            tb::DrainMainQueue();
            clock.Advance(0);
        }
    }
    // Opens the cached comic as the browser does and returns its reader (null when none replaced the viewer).
    std::shared_ptr<ComicReaderViewController> Open(const std::string& name)
    {
        auto loader = std::make_shared<FileSystemFileLoader>();
        loader->setTempFile(cache + name);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method has to
        // return a reader.
        EXPECT_TRUE(ExtensionRegistry::OpenFile(navigation.get(), name, loader));
        Advance(1); // the viewer slides in, its file is here at once
        Pump();
        // The cast gives null when the top controller is not a reader, as with the comic without
        // pictures, where the root is on top again. Callers therefore check the result before
        // using it.
        auto reader = std::dynamic_pointer_cast<ComicReaderViewController>(navigation->TopViewController());
        if (reader)
        {
            // Laying out now gives the slider and the pages their frames before a test measures
            // them; the second pump delivers what the layout set going.
            reader->GetView()->LayoutIfNeeded();
            Pump();
        }
        return reader;
    }
    static std::vector<std::string> Files(const ComicReaderViewController& reader)
    {
        std::vector<std::string> names;
        for (auto& r : reader.images())
            names.push_back(r.file);
        return names;
    }
    bool BarsShown() const
    {
        // Both bars must be visible for true, so a false result says that at least one is hidden,
        // not that both are. The slider's toolbar is not included and is checked on its own.
        return !navigation->IsNavigationBarHidden() && !tb::Application::Shared().IsStatusBarHidden();
    }
    // Turns to the next page with the keyboard and lets the fold finish.
    void TurnForward(ComicReaderViewController& reader)
    {
        // A failed ASSERT here leaves this helper but not the test that called it, so the test
        // goes on with the page unturned and its later checks fail too.
        ASSERT_TRUE(reader.pageController()->TurnForward());
        Advance(1);
    }

    std::shared_ptr<CountingPlayers> players;
    std::shared_ptr<tb::ViewController> root;
    // While true, new decoding jobs go to held and do not run until the test calls them.
    bool holdDecoding = false;
    std::vector<std::function<void()>> held;
};

TEST_F(ComicReaderTest, PagesAreCollectedInNameOrderFromTheArchiveOrItsSingleFolder)
{
    // Plain string order: page1.png comes before page10.png because '.' sorts before '0', and
    // page2.png follows page12.png because '2' sorts after '1'.
    const std::vector<std::string> order = {"page1.png",  "page10.png", "page11.png", "page12.png",
                                            "page2.png",  "page3.png",  "page4.png",  "page5.png",
                                            "page6.png",  "page7.png",  "page8.png",  "page9.png"};
    struct Row
    {
        std::string name;
        std::string folder; // the folder the pages are read from
        std::vector<std::string> files;
    } rows[] = {
        {"comic.cbz", cache + "comic", order},
        {"book.cbr", cache + "book/book", order},
        {"one.cbz", cache + "one", {"page1.png"}},
        // The resource fork, the text and the hidden text file are skipped; the cut page probes.
        {"junk.cbz", cache + "junk", {"page1.png", "page2.png", "page3.png"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Back to the root alone, so that the stack of two checked below is the root and this
        // row's reader, not something left from the row before.
        navigation->SetViewControllers({root}, false);
        std::string log;
        std::shared_ptr<ComicReaderViewController> reader;
        {
            // The capture has its own scope, so it is over before the checks below run; the log
            // has to be read while it still exists.
            CaptureOutput capture;
            reader = Open(row.name);
            log = capture.Err();
        }
        ASSERT_TRUE(reader);
        EXPECT_EQ(Files(*reader), row.files);
        for (auto& r : reader->images())
            EXPECT_EQ(r.path, row.folder + "/" + r.file);
        // Searching for the two lines as one string also checks that they follow each other
        // directly and that the folder named is the one the pages came from.
        EXPECT_NE(log.find("Finished unzip. Temp directory is: " + row.folder + "\nImages loaded\n"), std::string::npos)
            << log;
        EXPECT_EQ(reader->Title(), "1/" + std::to_string(row.files.size()));
        // Three controllers would mean that the archive viewer was left under the reader, and
        // going back would land on it.
        ASSERT_EQ(navigation->ViewControllers().size(), 2u); // the viewer was replaced
        EXPECT_EQ(reader->pages().size(), row.files.size());
        EXPECT_EQ(reader->pageController()->ViewControllers().front(), reader->pages().front());
        EXPECT_EQ(reader->slider()->MinimumValue(), 1);
        EXPECT_EQ(reader->slider()->MaximumValue(), static_cast<float>(row.files.size()));
        EXPECT_EQ(reader->slider()->Value(), 1);
    }
}

TEST_F(ComicReaderTest, APageThatDoesNotDecodeShowsGreyWithItsMessage)
{
    auto reader = Open("junk.cbz");
    ASSERT_TRUE(reader);
    // Two turns lead from index 0 to index 2, the cut page. It passed the probe and so counts as a
    // page; that it cannot be decoded shows when its picture is needed.
    TurnForward(*reader);
    TurnForward(*reader);
    auto page = reader->pages()[2];
    EXPECT_TRUE(page->unreadable());
    EXPECT_TRUE(page->image().IsNull());
    EXPECT_EQ(page->GetView()->BackgroundColor(), tb::Color::Grey(0.6f));
    auto label = page->Outlet<tb::Label>("unreadableLabel");
    ASSERT_TRUE(label);
    EXPECT_FALSE(label->IsHidden());
    EXPECT_EQ(label->Text(), "This page cannot be shown.");
    // The page before it is checked as well, so that one bad page does not mark its neighbour.
    EXPECT_FALSE(reader->pages()[1]->unreadable());
    EXPECT_FALSE(reader->pages()[1]->image().IsNull());
}

TEST_F(ComicReaderTest, AComicWithoutPicturesGoesBackToTheRootWithAnAlert)
{
    // The returned reader is null here and is not needed; the checks look at the stack and the
    // alert.
    Open("empty.cbz");
    ASSERT_EQ(navigation->ViewControllers().size(), 1u);
    EXPECT_EQ(navigation->TopViewController(), root);
    EXPECT_EQ(Alerts(), (std::vector<std::pair<std::string, std::string>>{
                            {"No pages", "No pages could be loaded for the selected comic."}}));
}

TEST_F(ComicReaderTest, AOnePageComicHasASliderFromOneToOneAndItsBubbleAtTheThumbsLeftEnd)
{
    auto reader = Open("one.cbz");
    ASSERT_TRUE(reader);
    auto slider = reader->slider();
    EXPECT_EQ(slider->MinimumValue(), 1);
    EXPECT_EQ(slider->MaximumValue(), 1);
    // A range from 1 to 1 has no length, so placing the thumb by proportion would divide zero by
    // zero. The expected place is the thumb's centre at the left end: the slider's left edge plus
    // half a thumb.
    const float left = slider->ConvertPointToView({0, 0}, reader->GetView().get()).x + slider->ThumbSize().width / 2;
    EXPECT_FLOAT_EQ(reader->xPositionFromSliderValue(*slider), left);
    reader->sliderMoveStart();
    ASSERT_TRUE(reader->zorbel());
    tb::Point tip = reader->zorbel()->arrowPoint();
    tb::Point expected = reader->GetView()->ConvertPointToView({left, reader->sliderToolbar()->Frame().Y()},
                                                               reader->zorbel()->topView());
    // The bubble keeps its tip at least kTipRange from the left edge, so the expected x is raised
    // to that when the thumb's centre lies further left.
    EXPECT_FLOAT_EQ(tip.x, std::max(expected.x, Zorbel::kTipRange));
    EXPECT_FLOAT_EQ(tip.y, expected.y);
    EXPECT_TRUE(reader->zorbel()->above());
    reader->sliderMoveFinished();
    Advance(1);
    EXPECT_EQ(reader->Title(), "1/1");
    EXPECT_TRUE(players->played.empty()); // the one page is the first page
}

TEST_F(ComicReaderTest, DraggingTheSliderFromThreeToSevenShowsPageSeven)
{
    auto reader = Open("comic.cbz");
    ASSERT_TRUE(reader);
    auto slider = reader->slider();
    reader->slider()->SetValue(3);
    QWidget* w = slider->Widget();
    // Turns a slider value into the x of the thumb's centre. The centre travels the slider's width
    // less one thumb, and values 1 to 12 span 11 steps, so value 7 lies 6/11 of the way along,
    // starting half a thumb in.
    auto xFor = [&](float v) {
        return static_cast<int>(std::lround(slider->ThumbSize().width / 2 +
                                            (slider->Frame().Width() - slider->ThumbSize().width) * (v - 1) / 11));
    };
    const int y = static_cast<int>(slider->Bounds().Height() / 2);
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(xFor(3), y));
    ASSERT_TRUE(reader->zorbel());
    auto label = std::dynamic_pointer_cast<tb::Label>(reader->zorbel()->subviewsArray().front());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->Text(), "3/12");
    // The hide timer is off during the drag, so the bars and the slider do not vanish under the
    // pointer; releasing turns it on again.
    EXPECT_FALSE(reader->timerEnabled());

    // Within the whole part the bubble stays as it is; it moves and changes with the next page.
    QTest::mouseMove(w, QPoint(xFor(3) + 2, y));
    EXPECT_FLOAT_EQ(std::floor(slider->Value()), 3);
    // Shows that the slider did follow the two pixels, so the unchanged bubble below is not just
    // the result of a move that went unnoticed.
    EXPECT_GT(slider->Value(), 3);
    const tb::Point still = reader->zorbel()->arrowPoint();
    QTest::mouseMove(w, QPoint(xFor(3.6f), y));
    EXPECT_EQ(label->Text(), "3/12");
    EXPECT_EQ(reader->zorbel()->arrowPoint(), still);
    // Aiming at 5.2 rather than 5 leaves room for rounding to whole pixels, which could otherwise
    // land just under 5 and show page 4.
    QTest::mouseMove(w, QPoint(xFor(5.2f), y));
    EXPECT_EQ(label->Text(), "5/12");
    EXPECT_GT(reader->zorbel()->arrowPoint().x, still.x);
    QTest::mouseMove(w, QPoint(xFor(7.2f), y));
    EXPECT_EQ(label->Text(), "7/12");
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(xFor(7.2f), y));
    EXPECT_TRUE(reader->timerEnabled());
    Advance(1);
    EXPECT_EQ(reader->Title(), "7/12");
    EXPECT_EQ(reader->currentIndex(), 6u);
    EXPECT_EQ(reader->zorbel()->SuperviewPointer(), nullptr); // dismissed
    // One sound for the whole drag: passing 5 on the way to 7 changes the bubble but shows no
    // page, and the turn comes with the release.
    EXPECT_EQ(players->played, (std::vector<int>{0}));
}

TEST_F(ComicReaderTest, TheBarsHideAfterFourSecondsAndComeBackOnASingleClick)
{
    auto reader = Open("comic.cbz");
    ASSERT_TRUE(reader);
    Advance(3.9);
    EXPECT_TRUE(BarsShown());
    EXPECT_FALSE(reader->sliderToolbar()->IsHidden());
    // The two steps add up to 5 seconds, past the four-second limit with time to spare for the
    // bars to go.
    Advance(1.1);
    EXPECT_FALSE(BarsShown());
    EXPECT_TRUE(reader->sliderToolbar()->IsHidden());

    // A click in the middle of the page is a single tap.
    auto page = reader->pages()[0]->GetView();
    std::string log;
    {
        CaptureOutput capture;
        QTest::mouseClick(page->Widget(), Qt::LeftButton, {},
                          QPoint(static_cast<int>(page->Bounds().Width() / 2), static_cast<int>(page->Bounds().Height() / 2)));
        log = capture.Err();
    }
    // The exact text also shows that the click reached the reader once, as one touch.
    EXPECT_EQ(log, "Touches count: 1\n");
    EXPECT_TRUE(BarsShown());
    EXPECT_FALSE(reader->sliderToolbar()->IsHidden());
    Advance(5);
    EXPECT_FALSE(BarsShown());
    // The double tap is built by hand and given straight to the reader; with a tapCount of 2 it
    // must leave the hidden bars hidden.
    tb::Touch twice;
    twice.tapCount = 2;
    tb::TouchEvent event;
    reader->TouchesEnded({twice}, event);
    EXPECT_FALSE(BarsShown());
}

TEST_F(ComicReaderTest, TurningToTheFirstOrLastPageBringsTheBarsBack)
{
    auto reader = Open("comic.cbz");
    ASSERT_TRUE(reader);
    // Ten turns from page 1 reach page 11, one short of the end, so that the next turn is the one
    // that shows the last page.
    for (int i = 0; i < 10; ++i)
        TurnForward(*reader);
    Advance(5);
    ASSERT_FALSE(BarsShown());
    TurnForward(*reader); // to page 12
    EXPECT_TRUE(BarsShown());
    EXPECT_EQ(reader->Title(), "12/12");
    Advance(5);
    ASSERT_FALSE(BarsShown());
    // Page 11 is not an end of the comic, so this turn must leave the bars hidden, unlike the one
    // before it.
    ASSERT_TRUE(reader->pageController()->TurnBackward()); // to page 11
    Advance(1);
    EXPECT_FALSE(BarsShown());
}

TEST_F(ComicReaderTest, ATurnGivenUpHalfWayPutsTheTitleAndSliderBack)
{
    auto reader = Open("comic.cbz");
    ASSERT_TRUE(reader);
    auto pages = reader->pageController();
    const float w = pages->GetView()->Bounds().Width();
    // The drag starts 10 from the right edge and is let go 90 further left, too short a way for
    // the turn to complete, so the page springs back.
    pages->DragBegan(w - 10);
    pages->DragMoved(w - 100);
    EXPECT_EQ(reader->Title(), "2/12"); // the title follows the turn from its start
    EXPECT_EQ(reader->slider()->Value(), 2);
    pages->DragEnded(w - 100);
    Advance(1);
    EXPECT_EQ(reader->currentIndex(), 0u);
    EXPECT_EQ(reader->Title(), "1/12");
    EXPECT_EQ(reader->slider()->Value(), 1);
    EXPECT_TRUE(players->played.empty()); // page 2 was never shown
}

TEST_F(ComicReaderTest, AtMostFivePagesAreDecodedAndLeavingDropsThem)
{
    auto reader = Open("comic.cbz");
    ASSERT_TRUE(reader);
    // Opening decodes the page shown and the one after it, so the first turn already has its
    // picture.
    EXPECT_EQ(reader->decodedPages(), (std::vector<size_t>{0, 1}));
    for (int i = 0; i < 11; ++i)
    {
        TurnForward(*reader);
        EXPECT_LE(reader->decodedPages().size(), ComicReaderViewController::kDecodedPages);
    }
    std::vector<size_t> kept = reader->decodedPages();
    // Sorted because the test is about which pages are kept, not in what order the reader lists
    // them.
    std::sort(kept.begin(), kept.end());
    // On the last page, index 11, nothing lies ahead, so the five kept are that page and the four
    // before it.
    EXPECT_EQ(kept, (std::vector<size_t>{7, 8, 9, 10, 11}));
    // Counts the pages that really hold a picture, so that a page dropped from the list but still
    // keeping its image would be noticed.
    size_t withPicture = 0;
    for (auto& p : reader->pages())
        withPicture += !p->image().IsNull();
    EXPECT_EQ(withPicture, kept.size());
    // Pages are decoded at the view's size, never larger than the picture.
    tb::Size shown = reader->pages()[11]->image().GetSize();
    EXPECT_EQ(shown.width, 300);
    EXPECT_EQ(shown.height, 400);

    // A decoding that comes back after the reader was left is dropped.
    Advance(5);
    ASSERT_FALSE(BarsShown());
    holdDecoding = true;
    // Page 3 is index 2, outside the kept 7 to 11, so going there has to ask for a decoding, which
    // now waits in held.
    reader->slider()->SetValue(3);
    reader->sliderMoveStart();
    reader->sliderMoveFinished();
    ASSERT_FALSE(held.empty());
    // The test's own pointer keeps the reader alive after the pop, so the held jobs come back to a
    // reader that was left, not to one that was destroyed.
    navigation->PopViewController(false);
    Advance(1);
    EXPECT_TRUE(reader->pages().empty());
    // The bars were hidden just before the pop, so seeing them here shows that leaving brought
    // them back.
    EXPECT_TRUE(BarsShown());
    for (auto& job : held)
        job();
    Pump();
    EXPECT_TRUE(reader->decodedPages().empty());
}

TEST_F(ComicReaderTest, EveryPageButTheFirstSoundsOncePerShowing)
{
    auto reader = Open("comic.cbz");
    ASSERT_TRUE(reader);
    EXPECT_TRUE(players->played.empty());
    TurnForward(*reader);
    EXPECT_EQ(players->played, (std::vector<int>{0}));
    ASSERT_TRUE(reader->pageController()->TurnBackward());
    Advance(1);
    EXPECT_EQ(players->played, (std::vector<int>{0})); // back to the first: silent
    // These turns show pages 2 to 11, ten sounds after the first one: players 1 to 9, then 0
    // again, eleven in all.
    for (int i = 0; i < 10; ++i)
        TurnForward(*reader);
    // Ten players in turn, then round again.
    EXPECT_EQ(players->played, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}));

    tb::UserDefaults::Standard().SetBool("DisablePageFlipAudio", true);
    // The setting is read at the time of the turn: the same reader goes on to page 12 and the
    // count stays at 11.
    TurnForward(*reader);
    EXPECT_EQ(players->played.size(), 11u);
}

TEST_F(ComicReaderTest, TheGearSheetTurnsThePageSoundOffAndOn)
{
    auto reader = Open("comic.cbz");
    ASSERT_TRUE(reader);
    auto gear = reader->GetNavigationItem().rightBarButtonItem;
    ASSERT_TRUE(gear);
    EXPECT_FALSE(gear->GetImage().IsNull());
    EXPECT_EQ(gear->Style(), tb::BarButtonStyle::Bordered);
    struct Row
    {
        const char* offered;
        int press; // 0 the offer, 1 Cancel
        // The rows build on each other. Cancel leaves the sound on, so the second row is offered
        // "off" again; taking it makes the third row offer "on".
        bool silentAfter;
    } rows[] = {{"Turn page sound off", 1, false}, {"Turn page sound off", 0, true}, {"Turn page sound on", 0, false}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.offered);
        gear->Trigger();
        auto shown = tb::ModalPanel::Shown();
        // Exactly one panel also means that the sheet of the row before has gone.
        ASSERT_EQ(shown.size(), 1u);
        auto sheet = std::dynamic_pointer_cast<tb::ActionSheet>(shown.front());
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->Buttons().titles, (std::vector<std::string>{row.offered, "Cancel"}));
        sheet->Press(row.press);
        Advance(1);
        EXPECT_EQ(tb::UserDefaults::Standard().BoolForKey("DisablePageFlipAudio"), row.silentAfter);
        // Sounds add up over the rows, so each row compares with the count just before its own
        // turn.
        const size_t before = players->played.size();
        // There is no page to turn to after the last one. Three rows take a twelve-page comic no
        // further than page 4, so this does not end the loop here.
        if (reader->currentIndex() + 1 == reader->pages().size())
            break;
        TurnForward(*reader);
        EXPECT_EQ(players->played.size(), before + (row.silentAfter ? 0 : 1));
    }
}

TEST(PageTurnPlayersTest, WithoutItsFileThePoolStaysSilentAndFailsNothing)
{
    SoundEffectPlayers missing("/nonexistent/page-turn.wav");
    // Two plays more than the pool holds, with the index wrapped into range, so that players 0 and
    // 1 are asked for a second time after failing once.
    for (int i = 0; i < PageTurnPlayers::kCount + 2; ++i)
        missing.play(i % PageTurnPlayers::kCount);
    EXPECT_EQ(missing.made(), 0);

    // With the file, ten players are made on the first play (silent where there is no sound server).
    SoundEffectPlayers real(std::string(TB_RESOURCES) + "/sounds/page-turn.wav");
    EXPECT_EQ(real.made(), 0);
    real.play(0);
    // The last index of the pool; the count afterwards shows that the second play used the players
    // already made and did not make ten more.
    real.play(9);
    EXPECT_EQ(real.made(), PageTurnPlayers::kCount);
}

} // namespace

namespace
{
// Whether a colour is near another (each channel within the tolerance).
bool Near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST_F(ComicReaderTest, TheReaderMidFoldAndWithItsBubble)
{
    auto reader = Open("comic.cbz");
    ASSERT_TRUE(reader);
    // Null when the variable is not set; the pictures are then not saved, but their pixels are
    // still checked.
    const char* dir = std::getenv("TB_GRAB_DIR");
    auto pages = reader->pageController();
    const tb::Rect area = pages->GetView()->Bounds();
    // Where page 1 (300 x 400, fitted) shows: a band across its middle, away from the number.
    const tb::Point inPages = pages->GetView()->ConvertPointToView({0, 0}, window.get());
    // Fitted to the width W, a page is 4/3 W high and reaches about 0.67 W below the middle. At
    // 0.55 W the line is still on the page but well under the number.
    const int y = static_cast<int>(inPages.y + area.Height() / 2 + area.Width() * 0.55f);

    ASSERT_TRUE(pages->TurnForward());
    // Stops the clock early in the turn. The bounds on the progress make sure that the flat page,
    // its back and the page beneath are all wide enough for the points taken below.
    Advance(tb::PageViewController::kTurnDuration * 0.12);
    ASSERT_TRUE(pages->IsTurning());
    const float progress = pages->TurnProgress();
    EXPECT_GT(progress, 0.1f);
    EXPECT_LT(progress, 0.5f);
    QImage fold = window->Widget()->grab().toImage();
    if (dir)
        fold.save(QString::fromStdString(std::string(dir) + "/reader-mid-fold.png"));
    // The window is what was grabbed, so the fold's own x values are shifted by where the pages
    // view starts in it. The turned page's back lies between the edge and the fold.
    const float foldX = inPages.x + tb::PageFoldView::FoldX(area.Width(), progress);
    const float edgeX = inPages.x + tb::PageFoldView::EdgeX(area.Width(), progress);
    // The second page in name order is page10.png.
    EXPECT_TRUE(Near(fold.pixelColor(static_cast<int>(edgeX - 60), y), PageColour(1), 40));
    // Near the right edge the next page is already uncovered. Page 1 is about (220, 134, 47) and
    // page 10 about (220, 47, 220), so a tolerance of 40 allows for shading without mixing them
    // up.
    EXPECT_TRUE(Near(fold.pixelColor(static_cast<int>(inPages.x + area.Width() - 40), y), PageColour(10), 40));
    QColor back = fold.pixelColor(static_cast<int>((foldX + edgeX) / 2), y);
    EXPECT_GT(back.lightness(), PageColour(1).lightness()); // the page's back, lightened
    Advance(1);
    EXPECT_EQ(reader->currentIndex(), 1u);

    reader->slider()->SetValue(5);
    reader->sliderMoveStart();
    Advance(1);
    QImage bubble = window->Widget()->grab().toImage();
    if (dir)
        bubble.save(QString::fromStdString(std::string(dir) + "/reader-bubble.png"));
    const tb::Rect box = reader->zorbel()->boxFrame();
    const tb::Point boxInWindow = reader->zorbel()->topView()->ConvertPointToView(box.origin, window.get());
    // Three in from the box's left side is within the margin around the content, so the point
    // shows the box's fill and not the text.
    QColor fill = bubble.pixelColor(static_cast<int>(boxInWindow.x + 3), static_cast<int>(boxInWindow.y + box.Height() / 2));
    EXPECT_GT(fill.lightness(), 230);
    // Ends the slider's move, so that the bubble's dismissal and the turn it starts finish on the
    // clock before TearDown.
    reader->sliderMoveFinished();
    Advance(1);
}
} // namespace
