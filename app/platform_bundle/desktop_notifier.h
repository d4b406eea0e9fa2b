#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace tkl
{

// The desktop's own notices (the bubbles of the desktop, not a window of
// this program): one per saved file, naming it; a click on one asks for the
// file to be shown. Each system's file gives make_native_notifier().
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Shows a notice with `summary` and `body` about the file at `path`;
    // false when the desktop takes no notice (none there, or it refused).
    virtual bool show_file_notice(const QString &summary, const QString &body, const QString &path) = 0;

signals:
    // The user clicked the notice about `path`.
    void clicked(const QString &path);
};

// A notifier for a system whose notices this build does not carry: it shows
// nothing and says so.
class NoDesktopNotifier : public DesktopNotifier
{
public:
    using DesktopNotifier::DesktopNotifier;
    bool show_file_notice(const QString &, const QString &, const QString &) override { return false; }
};

// The notices of this build's system: freedesktop Notifications over the
// session D-Bus on Linux; on macOS and Windows the notifier that shows
// nothing until those systems get their own.
std::unique_ptr<DesktopNotifier> make_native_notifier();

// Whether the desktop's services can be reached without starting any: on
// Linux a session D-Bus named by DBUS_SESSION_BUS_ADDRESS or at
// $XDG_RUNTIME_DIR/bus (asking for one where there is none would start a bus
// of its own); true elsewhere.
bool desktop_services_reachable();

} // namespace tkl
