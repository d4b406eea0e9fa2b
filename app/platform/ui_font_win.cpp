#include "platform/ui_font.h"

namespace tkl::platform
{

// The system's own fonts write Korean.
QStringList desktop_font_families()
{
    return {};
}

} // namespace tkl::platform
