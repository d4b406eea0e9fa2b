/*
 * Provides page-aligned memory for large pixel buffers and hints that Linux should back it with
 * huge pages. The shared_ptr's deleter returns the memory the same way it was obtained.
 */
#include "platform/large_buffer.h"

#include <algorithm>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tkl::platform
{
namespace
{

// 2 MiB; the rounding masks below need a power of two.
constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t(2) << 20;

} // namespace

void advise_huge_pages(void *data, std::size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only whole huge pages inside the buffer can be advised.
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // For a start at 3 MiB and a size of 6 MiB, first is 4 MiB and last is 8 MiB.
    const std::uintptr_t first = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t last = (start + size) & ~(HUGE_PAGE - 1);
    // A small buffer may hold no whole huge page, and the unsigned difference would then wrap.
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

std::shared_ptr<std::uint8_t> allocate_large_buffer(std::size_t size)
{
#if defined(__linux__)
    // Whole huge pages, starting on one: a mapping with a huge page's worth
    // to spare, its ends cut off.
    const std::size_t length = (std::max<std::size_t>(size, 1) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    // For 5 MiB, length is 6 and 8 are mapped. If that starts at 3 MiB, aligned is 4, and 1 MiB is
    // cut from each end.
    void *mapped =
        mmap(nullptr, length + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    if (const std::uintptr_t end = start + length + HUGE_PAGE; end > aligned + length)
        munmap(reinterpret_cast<void *>(aligned + length), end - (aligned + length));
    advise_huge_pages(reinterpret_cast<void *>(aligned), length);
    // munmap needs the rounded length, not `size`, so the deleter carries it.
    return {reinterpret_cast<std::uint8_t *>(aligned), [length](std::uint8_t *p) { munmap(p, length); }};
#else
    return std::shared_ptr<std::uint8_t>(new std::uint8_t[size], std::default_delete<std::uint8_t[]>());
#endif
}

} // namespace tkl::platform
