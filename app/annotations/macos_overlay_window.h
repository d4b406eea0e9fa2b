#pragma once

class QWidget;

namespace tkl
{

// Keeps an overlay window floating in front on macOS while another application
// is active (floating level, on all Spaces, not hidden on deactivation, ordered
// front without activating us) and sets whether it ignores the mouse. True when
// applied; false and nothing changed off macOS or when there is no native window.
bool configure_macos_overlay_window(QWidget *widget, bool ignores_mouse = false);

} // namespace tkl
