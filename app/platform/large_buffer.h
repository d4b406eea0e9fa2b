#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tkl::platform
{

// Asks the system to back the untouched buffer `data` of `size` bytes with
// huge pages where it offers them (Linux transparent huge pages). Filling a
// screen-sized buffer then takes a few hundred page faults instead of
// thousands. A hint only: does nothing where it is not supported.
void advise_huge_pages(void *data, std::size_t size);

// A buffer of `size` bytes for a screen's worth of pixels. On Linux it is a
// mapping of its own, aligned and advised for huge pages, so filling it
// costs a few page faults, and it goes back to the system as soon as it is
// freed rather than staying in the heap. Throws std::bad_alloc.
std::shared_ptr<std::uint8_t> allocate_large_buffer(std::size_t size);

} // namespace tkl::platform
