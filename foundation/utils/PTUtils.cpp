/*
 * Forwards the time query to the platform layer's monotonic millisecond clock.
 */
#include "foundation/utils/PTUtils.h"
#include "platform/mach/MachTime.h"

namespace PTUtils {

uint64_t getCurrentTime()
{
    return zem::platform::monotonicMilliseconds();
}

} // namespace PTUtils
