// Waiting for something a test expects to happen (a reply, a picture, another thread's step): one limit for
// every such wait, long enough for a machine ten times slower than a developer's and busy with other work.
// A wait ends as soon as its condition holds, so a healthy run is no slower for the long limit.
#pragma once

#include <chrono>
#include <functional>

inline constexpr std::chrono::seconds kEventWait{60};

// Checks the condition, then runs `turn` (a queue to drain, an event loop to turn; a 1 ms sleep when empty)
// until the condition holds: true then, false once `limit` has passed.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kEventWait,
               const std::function<void()>& turn = {});
