#pragma once

#include "main/palette.h"

#include <QColor>
#include <QPixmap>
#include <QString>

#include <optional>

namespace tkl
{

// A square, transparent pixmap of `size` px with the line icon `kind` painted
// on it. Icons are drawn on a 24 x 24 design grid scaled to `size`; `accent`
// adds a filled disc at the lower right. An unknown kind paints only the accent.
QPixmap icon_pixmap(const QString &kind, int size = 24, const QColor &color = QColor(TEXT),
                    const std::optional<QColor> &accent = std::nullopt);

// The pen width of an icon painted at `size` px.
double icon_pen_width(int size);

} // namespace tkl
