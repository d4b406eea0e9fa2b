#pragma once

#include <QObject>

namespace tkl
{

// The one-time permission sequence after start-up: 900 ms after begin() the
// screen step (log or ask; the Screen Recording pane 550 ms later when still
// missing), then the microphone request 600 ms (screen present) or 2400 ms
// (screen asked for) after the screen step. Skipped when the environment
// variable TKL_SKIP_STARTUP_PERMISSIONS is "1" or this is not the packaged
// macOS application.
class MacOSPermissionCoordinator : public QObject
{
    Q_OBJECT

public:
    explicit MacOSPermissionCoordinator(QObject *parent);

    void begin();

private:
    void _screen_step();
    void _microphone_step();
};

// Creates the coordinator with `parent` (the main window), begins it and
// returns it.
MacOSPermissionCoordinator *install_startup_permission_flow(QObject *parent);

} // namespace tkl
