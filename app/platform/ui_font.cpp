/*
 * Names one fixed font and appends the desktop's families as fallbacks when there are any.
 */
#include "platform/ui_font.h"

namespace tkl::platform
{

QFont ui_font()
{
    QFont font(QStringLiteral("Apple SD Gothic Neo"), 10);
    if (const QStringList more = desktop_font_families(); !more.isEmpty())
        font.setFamilies(QStringList{font.family()} + more);
    return font;
}

} // namespace tkl::platform
