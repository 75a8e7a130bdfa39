// The platform services' tests: a Qt application on the offscreen platform (the tracked screens need
// windows), resources from the platform tests' bundle.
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
