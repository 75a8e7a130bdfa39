// The application's tests on a real X server (CTest runs them under xvfb-run): what the offscreen platform
// cannot show, such as a desktop window being made again. Otherwise set up as the program and tests_app are.
#include <QApplication>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/media/playback.h"
#include "platform/ui/web_view.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("TALLOWBOX_RESOURCES", TB_RESOURCES, 1);
    tb::WebView::PrepareBeforeApplication();
    tb::media::PinMediaBackend();
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
