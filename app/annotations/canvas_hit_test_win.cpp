#include "annotations/canvas_hit_test.h"

namespace tkl
{

// A layered window hit-tests by alpha: a pixel of alpha 0 is not the window's.
bool clicks_pass_transparent_pixels()
{
    return true;
}

} // namespace tkl
