#pragma once

#include <QRect>
#include <QString>

namespace tkl {

// One saved screenshot: its file and the pixel size the grabber delivered.
struct CaptureResult {
    QString path;
    int width = 0;
    int height = 0;
};

// "<prefix>_<yyyyMMdd>_<HHmmss>.<suffix in lower case>" for the current local time.
QString timestamp_name(const QString &prefix, const QString &suffix);

// Grabs `rect` (global logical coordinates) and writes it into `save_dir` as
// PNG, or as JPEG with `quality` when `image_format` is JPG/JPEG in any case.
// Never overwrites an existing file. Throws tkl::Error on any failure.
CaptureResult save_screen_shot(const QRect &rect, const QString &save_dir,
                               const QString &image_format = QStringLiteral("PNG"), int quality = 95);

// The rectangle that spans all monitors, saved as above.
CaptureResult capture_all_monitors(const QString &save_dir, const QString &image_format, int quality);

// `rect` as it is, saved as above.
CaptureResult capture_region(const QRect &rect, const QString &save_dir, const QString &image_format,
                             int quality);

} // namespace tkl
