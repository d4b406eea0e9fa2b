/*
 * Records the calling thread's stack as text, one string a frame. The buffer holds 32 frames and
 * the first is dropped, so at most 31 come back.
 */
#include "macos_permissions/permissions_log.h"

#include <QStringList>

#include <execinfo.h>

#include <cstdlib>

namespace tkl
{

QStringList current_call_stack()
{
    void *frames[32];
    const int count = ::backtrace(frames, 32);
    QStringList lines;
    char **symbols = ::backtrace_symbols(frames, count);
    if (!symbols)
        return lines;
    for (int i = 1; i < count; ++i) // 0 is this function
        lines << QString::fromLocal8Bit(symbols[i]);
    // A single free releases everything, because the strings lie in the same block as the array.
    std::free(symbols);
    return lines;
}

} // namespace tkl
