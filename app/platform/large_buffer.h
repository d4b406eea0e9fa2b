#pragma once

#include <cstddef>

namespace tkl::platform
{

// Asks the system to back the untouched buffer `data` of `size` bytes with
// huge pages where it offers them (Linux transparent huge pages). Filling a
// screen-sized buffer then takes a few hundred page faults instead of
// thousands. A hint only: does nothing where it is not supported.
void advise_huge_pages(void *data, std::size_t size);

} // namespace tkl::platform
