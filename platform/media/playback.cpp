/*
 * Selects the media backend through the environment and turns playback times into clock text,
 * wholeSeconds making the int that formatPlaybackTime prints.
 */
#include "platform/media/playback.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tb::media
{

void PinMediaBackend() { setenv("QT_MEDIA_BACKEND", "ffmpeg", 0); }

std::string formatPlaybackTime(int seconds)
{
    // Kept apart from the digits because -5 / 60 is 0, which would lose the sign of "-0:05".
    const char* sign = seconds < 0 ? "-" : "";
    // The magnitude in a wider type: the most negative int has no positive counterpart.
    const long long s = std::llabs(static_cast<long long>(seconds));
    char text[32];
    if (s > 59)
        std::snprintf(text, sizeof text, "%s%lld:%02lld", sign, s / 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%s0:%02lld", sign, s);
    return text;
}

int wholeSeconds(double seconds)
{
    if (std::isnan(seconds))
        return 0;
    // Converting a double beyond int's range is undefined, so the limits are tested before the
    // cast.
    if (seconds >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (seconds <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(seconds);
}

} // namespace tb::media
