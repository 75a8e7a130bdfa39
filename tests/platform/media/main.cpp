// The media players' tests: a Qt application on the offscreen platform with Qt Multimedia on its FFmpeg
// backend; the sound goes to a private PulseAudio daemon's null sink (tests/support/pulse_server.h).
#include <QApplication>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/media/playback.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("TALLOWBOX_RESOURCES", TB_TEST_BUNDLE, 1);
    tb::media::PinMediaBackend();
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
