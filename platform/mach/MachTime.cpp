/*
 * Folds the seconds and nanoseconds of CLOCK_MONOTONIC into one 64-bit count; milliseconds are cut
 * off, not rounded: 1999999 ticks give 1.
 */
#include "platform/mach/MachTime.h"
#include <time.h>

namespace zem {
namespace platform {

uint64_t absoluteTime()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

void timebaseInfo(TimebaseInfo* info)
{
    if (info) {
        info->numer = 1;
        info->denom = 1;
    }
}

uint64_t monotonicMilliseconds()
{
    return absoluteTime() / 1000000ull;
}

} // namespace platform
} // namespace zem
