#pragma once

#include "config/settings.h"
#include "platform_bundle/platform_bundle.h"

#include <QString>

#include <optional>

namespace tkl
{

// A screenshot of every screen taken by the command line itself while the
// program is not running, so that the grab and the file come first and the
// program's start after them. Saved under the settings at `location` as the
// program saves it. Nothing when this process should leave it to the
// program: the session needs the program for it, the settings ask for more
// than a saved and copied picture at once (a delay, the editor, the
// clipboard alone),
// the settings file needs the program's attention (damaged, values it would
// reset), or the grab or the write failed (the program then says why).
std::optional<QString> take_screenshot_before_start(const PlatformBundle &platform,
                                                    const SettingsLocation &location);

} // namespace tkl
