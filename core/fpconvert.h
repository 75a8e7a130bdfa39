// Double to integer conversion for the chips' floating-point work: toward zero, saturating at the 32-bit
// limits, with NaN giving 0 (a plain cast is undefined for those inputs).
#pragma once

#include <cstdint>

inline int32_t Kq7DoubleToInt32(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}
