/*
 * Polls against the steady clock, which changes to the system time do not move. The condition
 * comes before the deadline, so even a zero limit checks it once.
 */
#include "tests/support/wait.h"

#include <thread>

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
               const std::function<void()>& turn)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (turn)
            turn();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
