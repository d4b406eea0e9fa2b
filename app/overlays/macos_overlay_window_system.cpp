/*
 * Carries out the overlay window operations by forwarding them to the functions of a
 * MacOverlayBridge. Each operation first checks that its bridge function is set, then runs it
 * through guarded, which turns an exception into a log line and a fallback value. Callers
 * therefore see a failed call and an absent one alike, as false, null or nothing done.
 */
#include "overlays/macos_overlay_window_system.h"

#include "overlays/log.h"

#include <exception>

namespace tkl
{
namespace
{

// Runs one native call; a failure is logged and gives `fallback`.
template <typename T, typename Call> T guarded(const char *what, T fallback, Call &&call)
{
    // C++ exceptions stop here, so none thrown by a bridge call reaches Qt's event handling.
    try {
        return call();
    } catch (const std::exception &e) {
        qCWarning(overlays_log) << what << "failed:" << e.what();
    } catch (...) {
        qCWarning(overlays_log) << what << "failed with an unknown exception";
    }
    return fallback;
}

} // namespace

MacOverlayWindowSystem::MacOverlayWindowSystem(MacOverlayBridge bridge) : _bridge(std::move(bridge))
{
}

bool MacOverlayWindowSystem::_configure(QWidget *widget, bool ignores_mouse) const
{
    if (widget == nullptr || !_bridge.configure_window)
        return false;
    return guarded("overlay window set-up", false,
                   [&] { return _bridge.configure_window(widget, ignores_mouse); });
}

void MacOverlayWindowSystem::set_mouse_pass_through(QWidget *widget, bool pass_through) const
{
    // The result is dropped because the interface returns nothing; a false from the bridge goes
    // unreported, while an exception is logged.
    _configure(widget, pass_through);
}

void MacOverlayWindowSystem::keep_in_front(QWidget *widget, bool ignores_mouse) const
{
    _configure(widget, ignores_mouse);
}

bool MacOverlayWindowSystem::activate_selector_window(QWidget *widget) const
{
    if (widget == nullptr || !_bridge.activate_selector)
        return false;
    return guarded("selector activation", false, [&] { return _bridge.activate_selector(widget); });
}

void *MacOverlayWindowSystem::install_right_click_monitor(std::function<void()> on_right_click) const
{
    if (!_bridge.install_right_click_monitor)
        return nullptr;
    // The cast makes T a void pointer; a bare nullptr would deduce nullptr_t, which the call's
    // result cannot convert to.
    return guarded("right-click monitor installation", static_cast<void *>(nullptr),
                   [&] { return _bridge.install_right_click_monitor(std::move(on_right_click)); });
}

void MacOverlayWindowSystem::remove_right_click_monitor(void *token) const
{
    if (token == nullptr || !_bridge.remove_right_click_monitor)
        return;
    // The monitor is gone either way.
    guarded("right-click monitor removal", 0, [&] {
        _bridge.remove_right_click_monitor(token);
        // guarded must return a value, so the void call is given a dummy one.
        return 0;
    });
}

} // namespace tkl
