#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace tkl::platform
{

// The font of the program's own texts: Apple SD Gothic Neo at 10 pt and,
// where the system has no such font, the desktop's Korean sans-serif font
// next. Without that second family Qt would set each text in a font without
// Hangul and look for every Korean word in another.
QFont ui_font();

// The family the desktop chooses for Korean sans-serif text (fontconfig on
// Linux); empty where the system's own fonts already write Korean or none
// does. Found once, on whichever thread asks first: the first question also
// reads the desktop's font configuration.
QString korean_sans_family();

} // namespace tkl::platform
