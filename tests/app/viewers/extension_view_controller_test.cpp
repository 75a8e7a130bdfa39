// The viewer base with a loader the test drives: the overlay, one load on the first appearance, cancelling
// when the user leaves, completions from other threads, and a failed load; and Alt+Left going back from a
// shown picture or text that was clicked.
#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWindow>
#include <atomic>
#include <thread>

#include "app/browsers/FileSystemFileLoader.h"
#include "app/viewers/ExtensionRegistry.h"
#include "app/viewers/ExtensionViewController.h"
#include "app/viewers/documents/DocumentExtensionViewController.h"
#include "tests/app/viewer_fixture.h"

namespace
{
// A viewer that records the paths it is given.
class RecordingViewer : public ExtensionViewController
{
  public:
    RecordingViewer() : ExtensionViewController("smc_ExtensionViewController") {}
    // Besides the path, this notes whether the loader's thread had already gone on when the call
    // arrived. The flag stays false if the completion really waits for this method.
    void fileLoaded(const std::string& path) override
    {
        loaded.push_back(path);
        returnedBeforeLoaded = loaderReturned.load();
    }
    std::vector<std::string> loaded;
    // The worker thread sets this while the main thread reads it, so it has to be atomic. The
    // plain flag below is written only in fileLoaded.
    std::atomic<bool> loaderReturned{false};
    bool returnedBeforeLoaded = false;
};

class ViewerTest : public ViewerAppTest
{
  protected:
    // The loader is set before the push, because the first appearance starts the load. The short
    // step of the clock lets that appearance happen, and the root screen beneath leaves something
    // to go back to.
    void Open(std::shared_ptr<FileLoader> loader)
    {
        viewer = std::make_shared<RecordingViewer>();
        viewer->setFileLoader(std::move(loader));
        Show(std::make_shared<tb::ViewController>());
        navigation->PushViewController(viewer, false);
        Advance(0.1);
    }
    // A hidden overlay is recognised by having left its parent view. The object itself may live
    // on, so a null check alone would not do.
    bool OverlayShown() const { return viewer->progressHUD() && viewer->progressHUD()->Superview() != nullptr; }

    std::shared_ptr<RecordingViewer> viewer;
};

TEST_F(ViewerTest, ALocalFileShowsAndHidesTheOverlayAndIsHandedOverOnce)
{
    // The suffix is in capitals on purpose: the screen name checked below keeps it as written.
    std::string file = home.WriteFile("docs/notes.TXT", "hello");
    auto loader = std::make_shared<FileSystemFileLoader>();
    loader->setTempFile(file);
    Open(loader);
    ASSERT_TRUE(viewer->progressHUD());
    EXPECT_EQ(viewer->progressHUD()->LabelText(), "Loading File");
    EXPECT_EQ(viewer->progressHUD()->Mode(), tb::ProgressHUDMode::Determinate);
    // Comparing the whole list also catches a second hand-over of the same file.
    EXPECT_EQ(viewer->loaded, std::vector<std::string>{file});
    EXPECT_EQ(viewer->screenName(), "Extension TXT");
    Advance(1);
    EXPECT_FALSE(OverlayShown()) << "the overlay leaves the view once hidden";
    EXPECT_TRUE(Alerts().empty());
}

TEST_F(ViewerTest, GoingBackMidLoadCancelsAndNoCompletionFollows)
{
    // This loader does nothing by itself. The test calls its callbacks when it wants and reads how
    // often a load was begun or cancelled.
    auto loader = std::make_shared<ManualLoader>();
    Open(loader);
    ASSERT_EQ(loader->begins, 1);
    EXPECT_TRUE(OverlayShown());
    loader->progress(0.25f);
    EXPECT_FLOAT_EQ(viewer->progressHUD()->Progress(), 0.25f);

    // The capture starts after the opening, so it holds only what is logged on leaving.
    CaptureOutput log;
    navigation->PopViewController(false);
    Advance(1);
    EXPECT_NE(log.Err().find("Extension view has had the back button pressed.\n"), std::string::npos);
    EXPECT_EQ(loader->cancels, 1);
    // The fixture still holds the viewer after the pop, so a completion that slipped through would
    // show up in its list.
    loader->finished("/late/file.smc"); // a loader that reports after all
    Advance(1);
    EXPECT_TRUE(viewer->loaded.empty());
}

TEST_F(ViewerTest, ACancelAfterTheLoadAndAReappearanceChangeNothing)
{
    auto loader = std::make_shared<ManualLoader>();
    Open(loader);
    loader->finished("/cache/a.smc");
    Advance(1);
    ASSERT_EQ(viewer->loaded, std::vector<std::string>{"/cache/a.smc"});

    // Covered by a pushed screen: still on the stack, nothing cancelled; back again: no second load.
    CaptureOutput log;
    // Being covered makes the viewer disappear just as leaving does. What differs is that it is
    // still on the stack, and only leaving the stack may cancel.
    navigation->PushViewController(std::make_shared<tb::ViewController>(), false);
    Advance(1);
    EXPECT_EQ(loader->cancels, 0);
    navigation->PopViewController(false);
    Advance(1);
    EXPECT_EQ(loader->begins, 1);
    EXPECT_EQ(log.Err().find("back button"), std::string::npos);

    // Now the viewer really leaves. The loader is told to cancel even though its load is complete,
    // and this must neither hand the file over again nor raise an alert.
    navigation->PopViewController(false);
    Advance(1);
    EXPECT_EQ(loader->cancels, 1);
    EXPECT_EQ(viewer->loaded.size(), 1u);
    EXPECT_FALSE(OverlayShown());
    EXPECT_TRUE(Alerts().empty());
}

TEST_F(ViewerTest, ACompletionFromAnotherThreadRunsOnTheMainThreadAndItsThreadWaits)
{
    auto loader = std::make_shared<ManualLoader>();
    Open(loader);
    // The order matters: the flag is set after the completion call returns, so it tells whether
    // that call waited for the main thread.
    std::thread worker([&] {
        loader->progress(0.5f);
        loader->finished("/cache/b.smc");
        viewer->loaderReturned = true;
    });
    // The main thread has to keep handling events here, since the worker's completion runs on it.
    // Joining first would leave each thread waiting for the other.
    ASSERT_TRUE(PumpUntil([&] { return viewer->loaderReturned.load(); }));
    worker.join();
    EXPECT_FLOAT_EQ(viewer->progressHUD()->Progress(), 0.5f) << "the progress was posted before the completion";
    EXPECT_EQ(viewer->loaded, std::vector<std::string>{"/cache/b.smc"});
    EXPECT_FALSE(viewer->returnedBeforeLoaded) << "the loader's thread went on before fileLoaded had run";
}

TEST_F(ViewerTest, AFailedLoadHidesTheOverlayAndShowsTheError)
{
    auto loader = std::make_shared<ManualLoader>();
    Open(loader);
    ASSERT_TRUE(OverlayShown());
    // The loader's own reason does not appear in the alert, whose title and text are fixed.
    loader->failed("connection refused");
    Advance(1);
    EXPECT_FALSE(OverlayShown());
    EXPECT_EQ(Alerts(), (std::vector<std::pair<std::string, std::string>>{
                            {"Error Loading Files", "There was an error loading your files."}}));
    // A load that has failed is over, so a completion after it must be dropped.
    loader->finished("/late.smc");
    EXPECT_TRUE(viewer->loaded.empty());
}

// A picture and a text as the browser opens them from the cache.
class ShownViewerTest : public CachedViewerTest
{
};

TEST_F(ShownViewerTest, AltLeftGoesBackAfterAClickInsideAPictureOrAText)
{
    QImage picture(1500, 1500, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(QString::fromStdString(cache + "wide.png")));
    std::string text;
    // Two hundred lines of over 300 characters are far more than a window shows, so the text has
    // something to scroll and the arrow keys have a use of their own in it.
    for (int i = 0; i < 200; i++)
        text += std::to_string(i) + std::string(300, '-') + "\n";
    Write("notes.txt", text);
    Show(std::make_shared<tb::ViewController>());
    // Input is sent to the native window so that Qt routes it as it would a user's: the click to
    // the widget under the point, the key to the one with focus. The handle exists only once the
    // window has been created, hence the check.
    QWindow* desktop = window->Widget()->windowHandle();
    ASSERT_TRUE(desktop);
    for (const char* name : {"wide.png", "notes.txt"})
    {
        SCOPED_TRACE(name);
        auto loader = std::make_shared<FileSystemFileLoader>();
        loader->setTempFile(cache + name);
        ASSERT_TRUE(ExtensionRegistry::OpenFile(navigation.get(), name, loader));
        Advance(1);
        ASSERT_EQ(navigation->ViewControllers().size(), 2u);
        auto viewer = navigation->TopViewController();
        // Only the document viewer has a conversion to wait for. For another kind of viewer the
        // cast gives null and the wait is skipped.
        if (auto document = std::dynamic_pointer_cast<DocumentExtensionViewController>(viewer))
        {
            ASSERT_TRUE(PumpUntil([&] { return !document->converting(); }));
        }
        Advance(1);
        // The click lands on the widget under it, which takes the keyboard.
        QWidget* content = viewer->GetView()->Widget();
        // The position is relative to the window, so the centre of the content is mapped from the
        // content's own coordinates first.
        QTest::mouseClick(desktop, Qt::LeftButton, {}, content->mapTo(window->Widget(), content->rect().center()));
        // Without focus inside the content the key would go elsewhere, and going back would prove
        // nothing.
        ASSERT_TRUE(content->isAncestorOf(QApplication::focusWidget())) << "the click took no keyboard";
        QTest::keyClick(desktop, Qt::Key_Left, Qt::AltModifier);
        Advance(1);
        EXPECT_EQ(navigation->ViewControllers().size(), 1u);
        // If Alt+Left worked this changes nothing. If it did not, it clears the stack so that the
        // next name starts from the root.
        navigation->PopToRootViewController(false);
        Advance(1);
    }
}

TEST_F(ViewerTest, ViewersStayInPortrait)
{
    // The viewer is asked without being shown or given a loader, so the answer depends on neither.
    RecordingViewer v;
    EXPECT_TRUE(v.ShouldAutorotateToInterfaceOrientation(tb::InterfaceOrientation::Portrait));
    for (auto o : {tb::InterfaceOrientation::PortraitUpsideDown, tb::InterfaceOrientation::LandscapeLeft,
                   tb::InterfaceOrientation::LandscapeRight})
        EXPECT_FALSE(v.ShouldAutorotateToInterfaceOrientation(o));
}
} // namespace
