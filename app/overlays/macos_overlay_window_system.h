#pragma once

#include "annotations/overlay_window_system.h"

#include <functional>

namespace tkl
{

// The AppKit calls the macOS overlay set-up is made of (the *_mac.mm files);
// empty where AppKit is absent, and filled with stand-ins by tests.
struct MacOverlayBridge {
    std::function<bool(QWidget *widget, bool ignores_mouse)> configure_window;
    std::function<bool(QWidget *widget)> activate_selector;
    std::function<void *(std::function<void()> on_right_click)> install_right_click_monitor;
    std::function<void(void *token)> remove_right_click_monitor;
};

// AppKit's bridge; defined only in the macOS build.
MacOverlayBridge native_mac_overlay_bridge();

// Overlay windows on macOS: every set-up is the floating configuration of
// configure_macos_overlay_window (the pass-through is its ignores-mouse
// setting), selectors are activated natively, and right clicks elsewhere come
// from a global event monitor. A missing bridge call does nothing; a failing
// one is logged and reported as not done.
class MacOverlayWindowSystem final : public OverlayWindowSystem
{
public:
    explicit MacOverlayWindowSystem(MacOverlayBridge bridge);

    void set_mouse_pass_through(QWidget *widget, bool pass_through) const override;
    void keep_in_front(QWidget *widget, bool ignores_mouse) const override;
    bool activate_selector_window(QWidget *widget) const override;
    void *install_right_click_monitor(std::function<void()> on_right_click) const override;
    void remove_right_click_monitor(void *token) const override;

private:
    bool _configure(QWidget *widget, bool ignores_mouse) const;

    MacOverlayBridge _bridge;
};

} // namespace tkl
