#include "platform/host_clock.h"

#include <chrono>
#include <ctime>

namespace tkl::platform
{

#if defined(__APPLE__)
// CLOCK_UPTIME_RAW is mach_absolute_time in nanoseconds: CoreMedia's host time clock.
double host_clock_seconds()
{
    return double(clock_gettime_nsec_np(CLOCK_UPTIME_RAW)) / 1e9;
}
#else
double host_clock_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
#endif

} // namespace tkl::platform
