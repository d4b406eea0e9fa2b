#include "platform/ui_font.h"

namespace tkl::platform
{

QFont ui_font()
{
    QFont font(QStringLiteral("Apple SD Gothic Neo"), 10);
    if (const QString korean = korean_sans_family(); !korean.isEmpty())
        font.setFamilies(QStringList{font.family(), korean});
    return font;
}

} // namespace tkl::platform
