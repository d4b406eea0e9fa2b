#pragma once

#include "platform/screen_grabber.h"

#include <QDateTime>
#include <QImage>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tkl
{

// One saved screenshot: its file and the pixel size the grabber delivered.
struct CaptureResult {
    QString path;
    int width = 0;
    int height = 0;
    // The grabbed picture itself (for the clipboard), so that no one needs
    // to read the file back.
    QImage image;
};

// "<prefix>_<yyyyMMdd>_<HHmmss>.<suffix in lower case>" for the current local time.
QString timestamp_name(const QString &prefix, const QString &suffix);
// The same for the local time `when`.
QString timestamp_name(const QString &prefix, const QString &suffix, const QDateTime &when);

// The file extension for an image format text: "jpg" for JPG or JPEG in any
// case, "png" for everything else (the empty text included).
QString screenshot_extension(const QString &image_format);

// Opens the screen; each capture below calls it once.
using GrabberOpener = platform::ScreenGrabberOpener;

// Grabs `rect` (global logical coordinates) through the screen that
// `open_grabber` opens (the platform bundle's) and writes it into `save_dir`
// as PNG, or as JPEG with `quality` when `image_format` is JPG/JPEG in any
// case, named after `when`. Never overwrites an existing file: a second shot
// within the same second is named "<name>_1.<ext>", then "_2", ... The file
// appears under its final name only once it is complete. Throws tkl::Error on
// any failure.
CaptureResult save_screen_shot(const QRect &rect, const QString &save_dir, const QString &image_format,
                               int quality, const GrabberOpener &open_grabber, const QDateTime &when);

// The rectangle that spans all monitors, saved as above, now.
CaptureResult capture_all_monitors(const QString &save_dir, const QString &image_format, int quality,
                                   const GrabberOpener &open_grabber);

// `rect` as it is, saved as above, now.
CaptureResult capture_region(const QRect &rect, const QString &save_dir, const QString &image_format,
                             int quality, const GrabberOpener &open_grabber);

// `rect` (or every monitor without one) grabbed, not saved: the result has
// no path. Throws tkl::Error on any failure.
CaptureResult grab_picture(const std::optional<QRect> &rect, const GrabberOpener &open_grabber);

// A grab kept in memory, to be marked up before it is saved: the picture and
// the rectangle it shows (global logical coordinates).
struct GrabbedShot {
    QImage image;
    QRect rect;
};
// `rect`, or every monitor together when there is none, grabbed through the
// screen that `open_grabber` opens. Throws tkl::Error on any failure.
GrabbedShot grab_shot(const std::optional<QRect> &rect, const GrabberOpener &open_grabber);

// Writes `image` into `save_dir` as a screenshot taken at `when` is written:
// the same name, format and quality, never over an existing file. Throws
// tkl::Error on any failure.
CaptureResult save_image(const QImage &image, const QString &save_dir, const QString &image_format,
                         int quality, const QDateTime &when);

} // namespace tkl
