#pragma once

#include "platform/screen_grabber.h"
#include "platform/screen_scale.h"

#include <QImage>
#include <QObject>
#include <QRect>

#include <functional>
#include <memory>
#include <vector>

class QTimer;
class QWidget;

namespace tkl
{

using ScreenGrabberOpener = std::function<std::unique_ptr<platform::ScreenGrabber>()>;

// A picture of the whole desktop taken at one moment, in device pixels: the
// area selector shows it, and a screenshot of an area chosen on it is cut from
// it, so that nothing that opens on the screen afterwards (the selector
// itself) can be in the file.
class DesktopStill
{
public:
    // Grabs every monitor now. Throws tkl::Error as the grabber does.
    static DesktopStill grab(const ScreenGrabberOpener &open_grabber);

    DesktopStill(QImage picture, std::vector<platform::GrabRect> monitors, platform::ScreenScales scales);

    // The desktop in device pixels, its device pixel ratio that of the
    // primary screen (a selector over the desktop draws it at its own size).
    const QImage &picture() const { return _picture; }
    // The desktop's logical rectangle (the bounds of every monitor).
    QRect bounds() const { return platform::as_qrect(_monitors.front()); }
    // The pixels of the picture that show the logical rectangle `logical`.
    QRect in_picture(const QRect &logical) const;
    // A grabber that answers from the picture as the screen's grabber would
    // have answered at the moment it was taken.
    std::unique_ptr<platform::ScreenGrabber> grabber() const;

private:
    QImage _picture;
    std::vector<platform::GrabRect> _monitors;
    platform::ScreenScales _scales;
};

// Whether the screen still shows the window that looked like `look` (the
// window's own picture) at `device_rect`, judged from the desktop picture
// `desktop` (starting at the origin); `look` is stretched over `device_rect`
// where their sizes differ.
bool still_shows(const QImage &desktop, const QImage &look, const QRect &device_rect);

// Takes a DesktopStill once the screen no longer shows `leaving` (a window
// that is about to hide): it notes the window's look when constructed, and
// after the window has hidden grabs the desktop until the window is gone from
// it (a compositor shows a hidden window a while longer, the longer under
// load), for at most GIVE_UP_MS. `taken` gets the still, or a null pointer
// when the screen could not be grabbed.
class StillTaker : public QObject
{
    Q_OBJECT

public:
    static constexpr int FIRST_LOOK_MS = 60;
    static constexpr int INTERVAL_MS = 50;
    static constexpr int GIVE_UP_MS = 3000;

    using Taken = std::function<void(std::shared_ptr<const DesktopStill>)>;

    StillTaker(QWidget &leaving, ScreenGrabberOpener open_grabber, Taken taken, QObject *parent = nullptr);
    // Starts looking; the object deletes itself once `taken` has run.
    void start();

private:
    void _look();

    ScreenGrabberOpener _open_grabber;
    Taken _taken;
    QImage _look_of_leaving;
    QRect _leaving_rect; // logical
    QTimer *_timer = nullptr;
    int _waited_ms = 0;
};

} // namespace tkl
