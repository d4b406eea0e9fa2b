#pragma once

#include <QString>
#include <QStringList>

namespace tkl
{

// System Settings links to a privacy section, the older Security & Privacy
// pane first, then the newer Privacy & Security pane.
const QStringList &screen_settings_urls();
const QStringList &microphone_settings_urls();

// Opens the Screen Recording / Microphone section (macOS only). The user is
// not told when no link opens.
void open_screen_recording_settings();
void open_microphone_settings();

// Runs the open tool with each link in turn until one exits with status 0;
// returns whether one did.
bool open_first_settings_link(const QStringList &links);

} // namespace tkl
