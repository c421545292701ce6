#include "PTUtils.h"
#include "MachTime.h"

namespace PTUtils {

uint64_t getCurrentTime()
{
    return zem::platform::monotonicMilliseconds();
}

} // namespace PTUtils
