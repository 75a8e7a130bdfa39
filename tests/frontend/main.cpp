// The emulator screen's tests: a Qt application on the offscreen platform, SDL's dummy audio driver, the
// program's own resources (the control images), and a manual clock for the run loop so that timers and
// animations move only when a test says so.
#include <QApplication>
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("TALLOWBOX_RESOURCES", TB_RESOURCES, 1);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
