/*
 * Defines the logging categories and times the steps of the start on one clock kept for the whole
 * run.
 */
#include "main/log.h"

#include <QElapsedTimer>

namespace tkl
{

Q_LOGGING_CATEGORY(main_log, "tkl.main", QtWarningMsg)
Q_LOGGING_CATEGORY(startup_log, "tkl.startup", QtWarningMsg)

void log_startup_step(const char *step)
{
    static QElapsedTimer clock;
    // The clock starts even when the category is off, so the first call sets the zero point either
    // way.
    if (!clock.isValid())
        clock.start();
    if (startup_log().isDebugEnabled())
        qCDebug(startup_log, "%.1f ms %s", double(clock.nsecsElapsed()) / 1e6, step);
}

} // namespace tkl
