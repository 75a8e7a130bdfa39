// The front end's log: one line on standard error per call, printf-style.
#pragma once

#if defined(__GNUC__)
#define KP_PRINTF_LIKE __attribute__((format(printf, 1, 2)))
#else
#define KP_PRINTF_LIKE
#endif

void KPLog(const char* format, ...) KP_PRINTF_LIKE;
