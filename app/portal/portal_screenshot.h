#pragma once

#include "portal/portal_client.h"

#include <QImage>

#include <functional>

namespace tkl::portal
{

struct ScreenshotResult {
    Response response;
    QImage image; // the whole screen as the compositor shows it (response done)
};

// Asks org.freedesktop.portal.Screenshot for a picture of the whole screen,
// without the desktop's own selection (non-interactive), and reads the file
// it names at once: some back ends write every picture to the same path. A
// file that cannot be read ends as Outcome::failed. `done` is called once,
// while `context` lives; the time-out is the client's user_ms (the desktop
// may ask the user's permission first).
void take_screenshot(PortalClient &client, QObject *context,
                     std::function<void(const ScreenshotResult &)> done);

} // namespace tkl::portal
