#pragma once

namespace tkl
{

// Whether the system passes clicks through the fully transparent pixels of a
// translucent window (Windows does, for layered windows). The canvas then
// fills its empty pixels with a nearly transparent colour while it takes the
// mouse, as the window selector does.
bool clicks_pass_transparent_pixels();

} // namespace tkl
