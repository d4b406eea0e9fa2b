#pragma once

namespace tkl::platform
{

// Seconds on the host clock, the clock that macOS's capture frameworks stamp
// their samples with (mach_absolute_time, not counting sleep); a monotonic
// clock elsewhere. Comparable between processes of the same machine.
double host_clock_seconds();

} // namespace tkl::platform
