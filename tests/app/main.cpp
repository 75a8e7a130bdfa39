// The application's tests: a Qt application on the offscreen platform, SDL's dummy audio driver and the
// program's own resources (interface files, strings, defaults).
#include <QApplication>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/archive/archive.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("TALLOWBOX_RESOURCES", TB_RESOURCES, 1);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    tb::archive::ensureUtf8Locale();
    return RUN_ALL_TESTS();
}
