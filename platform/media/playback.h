// What the audio and movie players share: the media backend chosen before the application starts, and the
// clock text of a playback position.
#pragma once

#include <string>

namespace tb::media
{

// Pins Qt Multimedia to its FFmpeg backend unless QT_MEDIA_BACKEND is set already. Call before the
// QApplication is made.
void PinMediaBackend();

// Whole seconds as "m:ss", with a leading "-" when negative; minutes are not padded and never become hours
// (5 gives "0:05", -75 gives "-1:15", 3725 gives "62:05").
std::string formatPlaybackTime(int seconds);

// A time in seconds cut toward zero to whole seconds, saturating (NaN gives 0).
int wholeSeconds(double seconds);

} // namespace tb::media
