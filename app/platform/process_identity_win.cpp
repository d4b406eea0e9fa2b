#include "platform/process_identity.h"

namespace tkl::platform
{

// Not asked on Windows: every child is in the program's job, which the
// system ends with the program (process_win.cpp).
std::optional<ProcessIdentity> process_identity(qint64 /*pid*/)
{
    return std::nullopt;
}

} // namespace tkl::platform
