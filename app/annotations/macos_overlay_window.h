#pragma once

class QWidget;

namespace tkl
{

// macOS only (macos_overlay_window_mac.mm): keeps an overlay window floating
// in front while another application is active (floating level, on all
// Spaces, not hidden on deactivation, ordered front without activating us)
// and sets whether it ignores the mouse. True when applied; false and nothing
// changed when there is no native window.
bool configure_macos_overlay_window(QWidget *widget, bool ignores_mouse = false);

} // namespace tkl
