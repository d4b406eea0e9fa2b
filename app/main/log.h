#pragma once

#include <QLoggingCategory>

namespace tkl
{

// The diagnostics of this unit, "tkl.main": warnings are shown, the rest
// (child processes, details) with QT_LOGGING_RULES="tkl.*=true".
Q_DECLARE_LOGGING_CATEGORY(main_log)

// The steps of the start, "tkl.startup": each line gives the milliseconds
// since main() began (QT_LOGGING_RULES="tkl.startup=true").
Q_DECLARE_LOGGING_CATEGORY(startup_log)

// Logs `step` under tkl.startup with the time since main() began; the first
// call, at the top of main(), starts the clock.
void log_startup_step(const char *step);

} // namespace tkl
