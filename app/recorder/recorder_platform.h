#pragma once

// What the recording engine needs from the system it runs on: the back end
// that captures the screen and where it finds its programs. The platform
// bundle fills it.

#include "platform/sound_server.h"
#include "recorder/recorder_backend.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tkl
{

class HardwareEncoderProbe;

// Where FFmpeg, ffprobe and the system audio helper are found.
struct ToolLookup {
    // Its "bin" folder is searched first (the program's base folder).
    QString base_dir;
    // Appended to tool names in base_dir/bin (".exe" on Windows).
    QString executable_suffix;
    // Searched after the search path (Homebrew's folders on macOS).
    QStringList fallback_dirs;
    // The folders the helper is looked for in: the runtime root (the
    // installed data folder, or the project root in a build tree) and the
    // project root, where it is also built.
    QString helper_runtime_root;
    QString helper_project_root;

    // The places tried for the executable `name`, in order:
    // <base_dir>/bin/<name><suffix>, the match of `name` on the search path
    // when there is one, then <dir>/<name> for each fallback folder.
    QStringList candidates(const QString &name) const;
    // The first candidate that exists and is a regular file, looked up anew
    // at each call; absent when there is none.
    std::optional<QString> find(const QString &name) const;
};

struct RecorderPlatform {
    // The capture back end of the session the program runs in; unset, every
    // start fails.
    RecorderBackendFactory make_backend;
    ToolLookup tools;
    // Which hardware H.264 encoder FFmpeg can use here, asked once per run;
    // null: x264 only, nothing probed.
    std::shared_ptr<HardwareEncoderProbe> hardware_encoders;
    // The microphone and the system sound of the FFmpeg capture; none
    // records no sound.
    std::shared_ptr<platform::SoundServer> sound_server = nullptr;
};

} // namespace tkl
