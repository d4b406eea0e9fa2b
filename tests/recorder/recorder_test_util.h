#pragma once

#include "recorder/recorder_platform.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace tkl::test
{

// Sets (or, with std::nullopt, removes) an environment variable for its
// lifetime.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, std::optional<QByteArray> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *_name;
    std::optional<QByteArray> _previous;
};

// The recorder's platform on Linux with X11 (FFmpeg's x11grab), its tools
// looked up below `tools_base` first.
inline RecorderPlatform x11_recorder_platform(const QString &tools_base)
{
    RecorderPlatform platform;
    platform.system_name = QStringLiteral("Linux");
    platform.capture = ScreenCaptureBackend::ffmpeg_x11grab;
    platform.tools.base_dir = tools_base;
    return platform;
}

// Writes an executable shell script.
void write_script(const QString &path, const QByteArray &body);

// Every entry of `dir`, hidden ones included, sorted.
QStringList entries(const QString &dir);

// Message of the tkl::Error `call` throws, or a failure note when it throws
// none.
template <typename F> QString error_of(F &&call)
{
    try {
        call();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}

} // namespace tkl::test
