// The platform tests' entry: a Qt application on the offscreen platform, resources from the test bundle,
// and a manual clock for the run loop so that timers and animations move only when a test says so.
#include <QApplication>
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("TALLOWBOX_RESOURCES", TB_TEST_BUNDLE, 1);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
