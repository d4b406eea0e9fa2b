#pragma once

#include "support/commands.h"
#include "support/test_env.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QTest>

#include <functional>
#include <optional>

// Helpers for tests that drive the built TarnwickLabQK through the X server,
// as a user would: find windows, press keys, read the clipboard.
namespace tkl::test
{

// The first visible window whose name matches the regular expression `name`.
inline std::optional<QString> find_window(const QString &name)
{
    const CommandResult found =
        run_command(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                QStringLiteral("--name"), name});
    const QString first = QString::fromUtf8(found.out).split(QLatin1Char('\n')).value(0).trimmed();
    if (found.exit_code != 0 || first.isEmpty())
        return std::nullopt;
    return first;
}

// The rectangle in the output of `xdotool getwindowgeometry --shell`.
inline QRect parse_window_geometry(const QString &shell)
{
    QRect rect;
    for (const QString &line : shell.split(QLatin1Char('\n'))) {
        const QString key = line.section(QLatin1Char('='), 0, 0);
        const int value = line.section(QLatin1Char('='), 1).toInt();
        if (key == QLatin1String("X"))
            rect.moveLeft(value);
        else if (key == QLatin1String("Y"))
            rect.moveTop(value);
        else if (key == QLatin1String("WIDTH"))
            rect.setWidth(value);
        else if (key == QLatin1String("HEIGHT"))
            rect.setHeight(value);
    }
    return rect;
}

// The window's rectangle on the root window.
inline QRect window_geometry(const QString &window)
{
    return parse_window_geometry(
        QString::fromUtf8(require_success(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                                      QStringLiteral("--shell"), window})));
}

// The clipboard's content of `target` type, read by xclip.
inline QByteArray read_clipboard(const QString &target)
{
    return run_command(QStringLiteral("xclip"),
                       {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                        target, QStringLiteral("-o")},
                       10000)
        .out;
}

// Puts `text` on the clipboard through xclip (which keeps serving it); true
// once the clipboard reads it back.
inline bool put_text_on_clipboard(const QByteArray &text)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")});
    xclip.write(text);
    xclip.closeWriteChannel();
    return xclip.waitForFinished(10000) &&
           wait_for([&] { return read_clipboard(QStringLiteral("UTF8_STRING")) == text; }, 10000);
}

} // namespace tkl::test
