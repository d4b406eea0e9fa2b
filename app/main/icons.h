#pragma once

#include "main/palette.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <optional>

namespace tkl
{

// The device pixel ratio pictures are drawn at: the highest of the screens
// (1 without a GUI application), so they are sharp on every screen.
double picture_pixel_ratio();

// A square, transparent pixmap of `size` logical px with the line icon `kind`
// painted on it at picture_pixel_ratio(). Icons are drawn on a 24 x 24 design
// grid scaled to `size`; `accent` adds a filled disc at the lower right. An
// unknown kind paints only the accent.
QPixmap icon_pixmap(const QString &kind, int size = 24, const QColor &color = QColor(TEXT),
                    const std::optional<QColor> &accent = std::nullopt);

// `image` scaled to fit `width` x `height` logical px (KeepAspectRatio or
// KeepAspectRatioByExpanding) at picture_pixel_ratio(); null for a null image.
QPixmap scaled_picture(const QImage &image, int width, int height, Qt::AspectRatioMode mode);

// The picture in the program's own file `path` (a logo), decoded once and
// kept until release_asset_images(): the start checks it, shows it in the
// window and makes the window's icon of it. Null when it cannot be read
// (asset_icon: an empty icon). decode_asset_images_ahead() starts decoding
// pictures on other threads while the start does other work; asset_image()
// of one waits for it.
QImage asset_image(const QString &path);
QIcon asset_icon(const QString &path);
void decode_asset_images_ahead(const QStringList &paths);
void release_asset_images();

// The pen width of an icon painted at `size` px.
double icon_pen_width(int size);

} // namespace tkl
