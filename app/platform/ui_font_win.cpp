#include "platform/ui_font.h"

namespace tkl::platform
{

// The system's own fonts write Korean.
QString korean_sans_family()
{
    return {};
}

} // namespace tkl::platform
