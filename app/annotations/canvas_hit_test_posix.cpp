#include "annotations/canvas_hit_test.h"

namespace tkl
{

// X11 windows take the mouse over their whole input shape; on macOS the
// overlay set-up tells the native window whether it takes the mouse.
bool clicks_pass_transparent_pixels()
{
    return false;
}

} // namespace tkl
