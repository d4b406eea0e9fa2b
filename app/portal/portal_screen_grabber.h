#pragma once

#include "platform/screen_grabber.h"
#include "portal/portal_client.h"

#include <QImage>
#include <QRect>

#include <memory>
#include <vector>

namespace tkl::portal
{

// One picture of the whole desktop, taken before the grabber was made: the
// monitors are the given logical rectangles (Qt's screens), and each grab is
// cut from the picture, which holds the bounds of them all in device pixels
// (twice as many at scale 2).
class PictureScreenGrabber final : public platform::ScreenGrabber
{
public:
    PictureScreenGrabber(QImage picture, std::vector<QRect> screens);

    std::vector<platform::GrabRect> monitors() override;
    platform::GrabbedImage grab(const platform::GrabRect &rect) override;

private:
    QImage _picture;
    std::vector<platform::GrabRect> _monitors; // entry 0: the bounds of all
};

// Opens the screen through the portal's Screenshot (non-interactive): on the
// calling thread, which must be the application's, it waits in a local event
// loop for the portal's answer (at most the client's user_ms) and reads the
// picture at once. The grabber then works on any thread. Failures throw
// tkl::Error with the Korean message of failure_message(), tkl::Declined
// where the user refused.
platform::ScreenGrabberOpener portal_screen_grabber_opener(const Timeouts &timeouts = {});

} // namespace tkl::portal
