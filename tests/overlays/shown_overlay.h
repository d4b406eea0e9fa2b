#pragma once

#include "overlays/recording_border_overlay.h"

#include <QSignalSpy>

namespace tkl::test
{

// Shows the overlay and lets the event loop run until all of its windows are
// up; false when they never came.
inline bool show_overlay(RecordingBorderOverlay &overlay)
{
    QSignalSpy shown(&overlay, &RecordingBorderOverlay::shown);
    overlay.show();
    return shown.wait(10000);
}

} // namespace tkl::test
