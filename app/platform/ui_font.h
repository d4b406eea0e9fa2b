#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace tkl::platform
{

// The font of the program's own texts: Apple SD Gothic Neo at 10 pt and,
// where the system has no such font, the desktop's fonts for Korean and for
// emoji next (desktop_font_families). Without them Qt would set each text in
// a font without Hangul and search the desktop's fonts for every Korean word
// and for the greeting's emoji.
QFont ui_font();

// The families the desktop chooses for Korean sans-serif text and for emoji
// (fontconfig on Linux), each only where it writes them; empty where the
// system's own fonts already do. Found once, on whichever thread asks first:
// the first question also reads the desktop's font configuration.
QStringList desktop_font_families();

} // namespace tkl::platform
