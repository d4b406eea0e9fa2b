/*
 * Turns the window system's right-click callback into a Qt signal; the callback holds this, so the
 * destructor removes the monitor.
 */
#include "overlays/global_right_click_monitor.h"

#include <QCursor>

namespace tkl
{

GlobalRightClickMonitor::GlobalRightClickMonitor(std::shared_ptr<const OverlayWindowSystem> window_system,
                                                 QObject *parent)
    : QObject(parent), _window_system(std::move(window_system))
{
}

GlobalRightClickMonitor::~GlobalRightClickMonitor()
{
    stop();
}

bool GlobalRightClickMonitor::start()
{
    // A second start keeps the installed monitor; after a failed one the token is still null, so
    // start can be tried again.
    if (_token == nullptr)
        _token = _window_system->install_right_click_monitor([this] { emit right_clicked(QCursor::pos()); });
    return _token != nullptr;
}

void GlobalRightClickMonitor::stop()
{
    if (_token == nullptr)
        return;
    _window_system->remove_right_click_monitor(_token);
    _token = nullptr;
}

} // namespace tkl
