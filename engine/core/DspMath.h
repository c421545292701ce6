#pragma once
// Constants and guards of the signal processing code.

#include <algorithm>
#include <cmath>

namespace dsp {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// Added to recursive filter states so that decaying tails never turn denormal.
constexpr double kDenormalGuard = 1e-30;

/** The sample rate, or 0 when it is not finite and positive (nothing can be timed then). */
inline double finiteRate(double rate)
{
    return std::isfinite(rate) && rate > 0.0 ? rate : 0.0;
}

/** Knob values outside 0 to 1 (or not finite) would run delays off their lines or combs away. */
inline double unitRange(double value)
{
    return std::isfinite(value) ? std::max(0.0, std::min(1.0, value)) : 0.0;
}

} // namespace dsp
