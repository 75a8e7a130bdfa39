// The port's sound switches.
#include <atomic>

#include "port/port.h"

namespace
{
std::atomic<int32_t> HJSoundEnabled{1};
} // namespace

void HJSetSoundEnabled(int flag) { HJSoundEnabled.store(flag ? 1 : 0); }

int HJIsSoundEnabled() { return HJSoundEnabled.load() ? 1 : 0; }
