#include "platform/process_native.h"

namespace tkl::platform::native
{

// macOS has no parent-death signal; its capture children are ended by the
// recorder and by the program's own shutdown.
void end_with_parent(qint64 /*parent*/)
{
}

} // namespace tkl::platform::native
