#include "platform/termination_signals.h"

namespace tkl::platform
{

// Nothing is installed on Windows: termination_requested never fires there.
TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
}

TerminationSignals::~TerminationSignals() = default;

void TerminationSignals::_read_pipe()
{
}

} // namespace tkl::platform
