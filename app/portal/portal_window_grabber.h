#pragma once

#include "platform/screen_grabber.h"
#include "portal/portal_client.h"

namespace tkl::portal
{

// Opens the picture of one window that the desktop's own chooser picks: a
// screen cast of a window source, whose stream's first picture is kept, and
// the session ended at once. No permission is kept: the desktop asks each
// time. The grabber's one monitor is the picture, at (0, 0) in its own
// pixels, so a grab of monitors()[0] is the whole window.
//
// On the calling thread, which must be the application's, it waits in a
// local event loop for the portal (at most the time-outs given) and for the
// first picture. Throws tkl::Declined where the user refused, tkl::Error
// with the Korean message of failure_message() for the rest.
platform::ScreenGrabberOpener portal_window_grabber_opener(const Timeouts &timeouts = {});

} // namespace tkl::portal
