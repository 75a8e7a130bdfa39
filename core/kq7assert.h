// Invariant checks of the core: a failed check names its function and condition and stops the process.
// Only for states that no input can reach; bad input is refused, never asserted.
#pragma once

[[noreturn]] void Kq7AssertFailed(const char* function, const char* condition, const char* file, int line);

#define KQ7_ASSERT(condition)                                                                                      \
    do                                                                                                             \
    {                                                                                                              \
        if (!(condition))                                                                                          \
            Kq7AssertFailed(__func__, #condition, __FILE__, __LINE__);                                             \
    } while (0)
