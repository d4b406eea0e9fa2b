#pragma once

namespace tkl::platform
{

// Whether the desktop is a Wayland session (XDG_SESSION_TYPE says "wayland",
// or it names no type and WAYLAND_DISPLAY is set). The program then runs
// through XWayland, where X11 sees none of the other applications' windows,
// pixels or keys.
bool wayland_session();

} // namespace tkl::platform
