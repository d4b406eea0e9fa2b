#pragma once

// The recording back end of a Wayland session: the screen comes from the
// desktop portal's ScreenCast as a PipeWire stream, read here and handed to
// the FFmpeg back end's stretches as raw pictures on FFmpeg's standard input,
// one each 1/fps s. Pause, resume, sound, the join and its checks are the
// FFmpeg back end's own.

#include "portal/portal_client.h"
#include "recorder/recorder_backend.h"

#include <QString>

#include <functional>

namespace tkl::portal
{

// Where the desktop's permission to cast the screen is kept between
// recordings (the portal's restore token): the next session gives it back
// and the desktop does not ask again. Only a monitor's: a recorded window
// (RecordTarget::desktop_picks_window) is picked anew each time.
struct RestoreTokenStore {
    std::function<QString()> load;
    std::function<void(const QString &)> store;
};

// Makes the back end; its start waits on the calling thread (the
// application's) in a local event loop for the portal, at most the
// time-outs given. A start the user refused throws tkl::Declined.
RecorderBackendFactory screencast_recorder(RestoreTokenStore tokens, const Timeouts &timeouts = {});

} // namespace tkl::portal
