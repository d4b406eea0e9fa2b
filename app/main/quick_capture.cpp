#include "main/quick_capture.h"

#include "capture/screenshot.h"
#include "main/log.h"
#include "platform/error.h"

namespace tkl
{

std::optional<QString> take_screenshot_before_start(const PlatformBundle &platform,
                                                    const SettingsLocation &location)
{
    if (!platform.command_line_grabs)
        return std::nullopt;
    const std::optional<Settings> settings = Settings::peek(location);
    // A delay counts down on the screen, the editor is the program's, and a
    // picture for the clipboard alone needs the program to hold it.
    if (!settings || settings->capture_delay > 0 || settings->edit_after_capture ||
        settings->after_capture != QLatin1String(AFTER_CAPTURE_SAVE_AND_COPY))
        return std::nullopt;
    try {
        return capture_all_monitors(settings->save_dir, settings->image_format, settings->image_quality,
                                    platform.open_screen_grabber)
            .path;
    } catch (const Error &error) {
        qCInfo(main_log).noquote() << "the command line's own screenshot failed, the program takes it:"
                                   << error.message();
        return std::nullopt;
    }
}

} // namespace tkl
