#pragma once
// Conversions to int that stay defined for any value.
#include <limits>

namespace zemUtils {

/** Truncates toward zero; values no int can hold give the nearest limit, NaN gives 0. A
    damaged file or a runaway computation must not make the conversion undefined. */
inline int truncToInt(double value)
{
    if (!(value == value))
        return 0;
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(value);
}

/** A 64-bit sum or difference of positions, held to the int range. */
inline int clampToInt(long long value)
{
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(value);
}

} // namespace zemUtils
