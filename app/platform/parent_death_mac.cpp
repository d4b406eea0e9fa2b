#include "platform/process_native.h"

namespace tkl::platform::native
{

// macOS has no parent-death signal: a watcher process (a second fork that
// never execs) ends the child once the program has ended.
void end_with_parent(qint64 parent)
{
    watch_parent(parent);
}

} // namespace tkl::platform::native
