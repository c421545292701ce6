#pragma once
// Constants the crossfader curves share.

namespace xfade {

// e^-5: the lowest filter corner of a sweep, a fraction of the highest.
constexpr double kLowestCorner = 0.006737946999085467;
// Added to gains and followed levels so that a fade to silence never turns denormal.
constexpr double kDenormalGuard = 1e-8;

} // namespace xfade
