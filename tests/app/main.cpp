// The application's tests: a Qt application on the offscreen platform, SDL's dummy audio driver and the
// program's own resources (interface files, strings, defaults).
#include <QApplication>
#include <curl/curl.h>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/archive/archive.h"
#include "platform/media/playback.h"
#include "platform/ui/web_view.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("TALLOWBOX_RESOURCES", TB_RESOURCES, 1);
    // No GPU in the test machines; the web view's scheme and OpenGL sharing before the application.
    std::string flags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").toStdString();
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --disable-gpu").c_str(), 1);
    tb::WebView::PrepareBeforeApplication();
    tb::media::PinMediaBackend();
    curl_global_init(CURL_GLOBAL_DEFAULT); // once, before any thread, as the program does
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    tb::archive::ensureUtf8Locale();
    return RUN_ALL_TESTS();
}
