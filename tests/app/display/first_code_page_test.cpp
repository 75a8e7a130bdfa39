// The first code page keeps its window: the desktop window (its QWindow, native id and surface type) is the
// one the window had before, while the page comes up and after it has been drawn.
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <set>

#include "app/browsers/FileSystemFileLoader.h"
#include "app/viewers/ExtensionRegistry.h"
#include "app/viewers/text/SourceExtensionViewController.h"
#include "platform/ui/web_view.h"
#include "tests/app/viewer_fixture.h"

namespace
{

struct NativeWindow
{
    QWindow* window = nullptr;
    WId id = 0;
    QSurface::SurfaceType surface = QSurface::RasterSurface;
    bool operator==(const NativeWindow&) const = default;
};

std::ostream& operator<<(std::ostream& out, const NativeWindow& w)
{
    return out << "window " << w.window << ", id 0x" << std::hex << w.id << std::dec << ", surface " << w.surface;
}

class FirstCodePageTest : public CachedViewerTest
{
  protected:
    NativeWindow Native() const
    {
        // Without its platform window (while being made again) the id is 0: winId() would make one.
        QWindow* w = window->Widget()->windowHandle();
        return {w, w && w->handle() ? w->winId() : 0, w ? w->surfaceType() : QSurface::RasterSurface};
    }

};

TEST_F(FirstCodePageTest, TheDesktopWindowIsNeverMadeAgain)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    Show(std::make_shared<tb::ViewController>());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->Widget()->windowHandle(),
                                             static_cast<int>(std::chrono::milliseconds(kEventWait).count())));
    const NativeWindow before = Native();
    ASSERT_NE(before.id, 0u);

    // Every change of the native window the desktop sees, while the page comes up.
    std::vector<NativeWindow> seen;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (seen.empty() || !(Native() == seen.back()))
            seen.push_back(Native());
    });
    watch.start(1);

    Write("first.json", "{\n  \"name\": \"tallowbox\",\n  \"pages\": [1, 2, 3]\n}\n");
    auto loader = std::make_shared<FileSystemFileLoader>();
    loader->setTempFile(cache + "first.json");
    ASSERT_TRUE(ExtensionRegistry::OpenFile(navigation.get(), "first.json", loader));
    Advance(1);
    auto viewer = std::dynamic_pointer_cast<SourceExtensionViewController>(navigation->TopViewController());
    ASSERT_TRUE(viewer && viewer->webView());
    tb::WebView& view = *viewer->webView();
    ASSERT_TRUE(LoopUntil([&] { return !view.IsLoading(); }));
    EXPECT_TRUE(view.LoadSucceeded());
    // Drawn: the page shows the editor's colours below the bar.
    EXPECT_TRUE(LoopUntil([&] {
        const QImage picture = window->Widget()->grab().toImage();
        std::set<QRgb> colours;
        for (int y = picture.height() / 10; y < picture.height() / 4; y++)
            for (int x = 0; x < picture.width(); x += 2)
                colours.insert(picture.pixel(x, y));
        return colours.size() > 20;
    }));
    watch.stop();

    EXPECT_EQ(Native(), before);
    for (const NativeWindow& w : seen)
        EXPECT_EQ(w, before);
    navigation->PopViewController(false);
    Advance(1);
    EXPECT_EQ(Native(), before);
}

} // namespace
