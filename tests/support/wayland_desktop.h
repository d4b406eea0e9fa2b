#pragma once

#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace tkl::test
{

struct WaylandDesktopOptions {
    QSize size{1280, 720}; // the one output, HEADLESS-1, in its pixels
    // The output's scale: its desktop, in the compositor's (and XWayland's)
    // coordinates, is `size` divided by it.
    int scale = 1;
    QString background = QStringLiteral("#2E86C1");
    // When set, stretched over the output in place of the colour.
    QImage background_image;
    bool shortcuts = false; // KDE's GlobalShortcuts back end and kglobalaccel5
    // The stand-in ScreenCast streams, "WxHxFPS" (a moving ball).
    QString monitor_stream = QStringLiteral("640x360x30");
    QString window_stream = QStringLiteral("320x240x30");
};

// A headless Wayland desktop for one test process, made by the scripts in
// tests/support/wayland: sway with XWayland, a session bus, PipeWire, and the
// real desktop portal with wlroots' Screenshot, a stand-in ScreenCast back end
// and, when asked, KDE's GlobalShortcuts. The constructor starts it in a
// temporary folder (throws std::runtime_error with the script's words when it
// does not come up); the destructor ends every process of it. Needs root.
//
//   if (const QString missing = WaylandDesktop::missing_programs(options); !missing.isEmpty())
//       QSKIP(qPrintable(missing));
//   WaylandDesktop desktop(options);
//   QDBusConnection bus = QDBusConnection::connectToBus(desktop.bus_address(), "desktop");
class WaylandDesktop
{
public:
    explicit WaylandDesktop(const WaylandDesktopOptions &options = {});
    ~WaylandDesktop();
    WaylandDesktop(const WaylandDesktop &) = delete;
    WaylandDesktop &operator=(const WaylandDesktop &) = delete;

    // Empty when everything the desktop needs is installed; else a sentence
    // naming what is missing and the packages that bring it.
    static QString missing_programs(const WaylandDesktopOptions &options);

    const WaylandDesktopOptions &options() const { return _options; }
    QString folder() const { return _dir.path(); }
    QString bus_address() const;
    // This process's environment with the session's variables (the bus,
    // WAYLAND_DISPLAY, DISPLAY of XWayland, XDG_RUNTIME_DIR, ...), for a child.
    QProcessEnvironment environment() const;
    // The compositor's own picture of the screen, by grim, in the output's pixels.
    QImage grim_picture() const;
    // What the stand-in ScreenCast back end was asked, one object per call:
    // {"method": "SelectSources", "options": {...}}.
    QList<QJsonObject> screencast_calls() const;
    // From now on the stand-in ScreenCast back end refuses every screen cast
    // (the portal's answer 1, as when the user cancels its chooser), or
    // again grants them.
    void refuse_screencasts(bool refuse) const;

private:
    // Writes the lines of the desktop's logs that tell of errors and failures
    // (the last few of each log) to the test's output: ctest shows them when
    // the test fails.
    void print_log_findings() const;

    WaylandDesktopOptions _options;
    QTemporaryDir _dir;
    QProcessEnvironment _session;
};

// A session bus of its own with nothing on it, not even services that D-Bus
// would start on demand: what a desktop without a portal looks like.
class BareBus
{
public:
    BareBus();
    ~BareBus();
    BareBus(const BareBus &) = delete;
    BareBus &operator=(const BareBus &) = delete;

    QString address() const { return _address; }

private:
    QTemporaryDir _dir;
    std::unique_ptr<QProcess> _daemon;
    QString _address;
};

// What xdotool prints for `arguments` on the desktop's XWayland display.
QString xdotool(const WaylandDesktop &desktop, const QStringList &arguments);

// The visible X11 windows named `name` (a pattern) on the desktop's XWayland display.
QStringList x11_windows_named(const WaylandDesktop &desktop, const QString &name);

// Waits for the program's main window on XWayland and answers its start-up
// notice ("Wayland 세션"), as the user would, so that only the program's own
// work is on screen. False when either does not come.
bool wait_for_main_window(const WaylandDesktop &desktop);

// The fixture's scripts (session-start.sh, ...), in the source tree.
QString wayland_kit_dir();

} // namespace tkl::test
