#pragma once

#include "recorder/ffmpeg_capture_backend.h"
#include "recorder/recorder_platform.h"
#include "recorder/recording_context.h"
#include "support/test_env.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace tkl::test
{

// The recorder's platform on Linux with X11 (FFmpeg's x11grab on `display`,
// by default this process's), its tools looked up below `tools_base` first.
inline RecorderPlatform x11_recorder_platform(const QString &tools_base,
                                              const QString &display = qEnvironmentVariable("DISPLAY"))
{
    RecorderPlatform platform;
    const ffmpeg_commands::PictureInput x11grab = ffmpeg_commands::x11grab_input(display);
    platform.make_backend = [x11grab](RecordingContext &context) -> std::unique_ptr<RecorderBackend> {
        return std::make_unique<FfmpegCaptureBackend>(context, x11grab);
    };
    platform.tools.base_dir = tools_base;
    return platform;
}

// Writes an executable shell script.
void write_script(const QString &path, const QByteArray &body);

// Every entry of `dir`, hidden ones included, sorted.
QStringList entries(const QString &dir);

} // namespace tkl::test
