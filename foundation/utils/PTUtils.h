#pragma once
#include <cstdint>

/** Small helpers of the translators. */
namespace PTUtils {

/** Milliseconds of the monotonic clock since an arbitrary start (the host's boot). */
uint64_t getCurrentTime();

} // namespace PTUtils
