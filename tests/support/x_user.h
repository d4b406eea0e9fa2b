#pragma once

// Acting as the user on the test's X display (xdotool), and looking at what
// the screen shows.

#include "support/commands.h"
#include "support/x_display.h"

#include <QColor>
#include <QCursor>
#include <QDeadlineTimer>
#include <QImage>
#include <QPoint>
#include <QStringList>
#include <QTest>

#include <cstdlib>
#include <functional>

namespace tkl::test
{

// Acts as the user through xdotool; every argument is passed as one word.
inline void xdotool(const QStringList &args)
{
    require_success(QStringLiteral("xdotool"), args);
}

inline QString num(int value)
{
    return QString::number(value);
}

// Moves the pointer and waits until the server has moved it. (xdotool's --sync
// waits for a move that never comes when the pointer is already there.)
inline void move_pointer(QPoint to)
{
    if (QCursor::pos() != to)
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), num(to.x()), num(to.y())});
}

inline bool near_colour(QColor actual, QColor expected, int tolerance = 4)
{
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// Grabs the root window until `ready` holds for the picture (the compositor
// shows a change a little after Qt paints it), processing Qt events meanwhile.
// Returns the last picture either way; the caller checks what it needs.
inline QImage grab_root_when(const std::function<bool(const QImage &)> &ready)
{
    QDeadlineTimer deadline(10000);
    QImage image = grab_root();
    while (!ready(image) && !deadline.hasExpired()) {
        QTest::qWait(50);
        image = grab_root();
    }
    return image;
}

} // namespace tkl::test
