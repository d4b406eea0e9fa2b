#pragma once

// The recording engine: records one rectangle of the desktop at a time into
// an H.264 MP4 in the save folder by running capture tools as child
// processes. On Windows and Linux one FFmpeg process per recorded stretch
// captures into a hidden transport stream; stop joins the stretches and
// re-wraps them as MP4 without encoding again, then probes the result. On
// macOS the system's screencapture records one movie per stretch, with
// tkl_system_audio beside it for the system audio; stop encodes each movie
// with its sound and joins them (recorder_macos.cpp).

#include "platform/process.h"
#include "recorder/record_target.h"
#include "recorder/recorder_platform.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tkl
{

class Recorder
{
public:
    // Waits and time-outs, in milliseconds.
    static constexpr int START_WAIT_MS = 1000;
    static constexpr int QUIT_WAIT_MS = 15000;
    static constexpr int TERMINATE_WAIT_MS = 5000;
    static constexpr int KILL_WAIT_MS = 5000;
    static constexpr int REWRAP_TIMEOUT_MS = 60000;
    static constexpr int PROBE_TIMEOUT_MS = 15000;

    explicit Recorder(RecorderPlatform platform);
    ~Recorder();
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    // Starts recording `target` into `save_dir` (created when missing) and
    // returns the path of the MP4 that stop() will produce. The frame rate is
    // clamped to 15..60. Throws RecorderError.
    // `x11_window`: on X11, the window to record wherever it moves (see
    // ffmpeg_commands::capture_command).
    QString start(const RecordTarget &target, const QString &save_dir, int fps = 30, bool microphone = false,
                  bool system_audio = false, bool mouse_visible = true,
                  std::optional<qint64> x11_window = std::nullopt);
    // Pause ends the running stretch; resume starts the next one. The
    // finished file holds only the recorded stretches. Both do nothing when
    // already in the wanted state. Throw RecorderError.
    void pause();
    void resume();
    // Ends the recording and returns the output path, which then holds a
    // validated MP4. Throws RecorderError (and tkl::Error for time-outs and
    // unreadable probe answers).
    QString stop();

    // FFmpeg and ffprobe: the project's bin folder first, then PATH, then (on
    // macOS) Homebrew's folders. Looked up anew at every call.
    std::optional<QString> ffmpeg_path() const;
    std::optional<QString> ffprobe_path() const;

    // Shared with the macOS segment back end.
    static int _even(double value, int minimum = 2);
    static QString _read_log_tail(const std::optional<QString> &path, int max_chars = 5000);
    void _open_log();
    void _close_log();
    void _validate_mp4();
    void _cleanup_success_files();
    void _cleanup_failed_files();

    // State of the current or last recording. Callers read it; only the
    // engine changes it.
    std::unique_ptr<platform::ChildProcess> process; // the capture child (may have ended)
    std::optional<QString> output_path;
    std::optional<QString> temp_path; // FFmpeg: the first stretch's stream
    std::optional<QString> log_path;
    std::unique_ptr<QFile> _log_handle;
    int _fps = 30;
    bool paused = false;
    std::optional<RecordTarget> _target;
    bool _microphone = false;
    bool _system_audio = false;
    bool _mouse_visible = true;
    std::optional<qint64> _x11_window;
    QString _backend;                    // "ffmpeg" or "macos_screencapture"; empty before the first start
    std::optional<QString> _segment_dir; // macOS segment folder
    // FFmpeg: the stream of every stretch in recording order; the first is
    // temp_path, the others are named after it.
    QStringList _stream_parts;

    // macOS segment back end ("macos_screencapture"): the finished segments'
    // movies and, for each, its system audio file when it has a usable one.
    QStringList _video_segments;
    QList<std::optional<QString>> _system_audio_segments;
    QStringList _prepared_segments; // made at stop
    std::optional<QString> _current_video_segment;
    std::optional<QString> _current_system_audio_segment;
    std::unique_ptr<platform::ChildProcess> _system_audio_process;
    std::unique_ptr<QFile> _system_audio_log_handle;

    // Operations of the macOS segment back end and of the joining.
    static std::optional<QString> _mac_screencapture_path();
    QString _runtime_root() const;
    std::optional<QString> _system_audio_helper_path() const;
    QString _ensure_system_audio_helper();
    void _start_macos_segment();
    void _start_system_audio_helper(const QString &audio_path);
    void _finish_macos_segment();
    void _stop_system_audio_helper();
    void _close_system_audio_log();
    void _finalize_macos_segments();
    QString _prepare_macos_segment(int index, const QString &video_path,
                                   const std::optional<QString> &system_audio_path);
    bool _has_audio_stream(const QString &path) const;

private:
    // True while a capture child runs or a recording is paused between
    // stretches.
    bool _recording_in_progress();
    // Picks output_path, log_path and the base of the other names in
    // `save_dir` so that nothing of an earlier recording is replaced.
    void _choose_file_names(const QString &save_dir);
    QString _hidden_name(const QString &suffix) const;
    // FFmpeg: the list of stretches the join reads; absent before a start.
    std::optional<QString> _concat_list_path() const;

    // macOS segment back end (recorder_macos.cpp).
    void _start_macos();
    void _pause_macos();
    void _resume_macos();
    QString _stop_macos();

    // FFmpeg back end.
    void _start_ffmpeg_capture(const QString &stream_path, bool first_stretch);
    bool _end_ffmpeg_stretch();
    void _pause_ffmpeg();
    void _resume_ffmpeg();
    QString _stop_ffmpeg();
    void _finalize_ffmpeg_mp4();

    RecorderPlatform _platform;
    QString _save_dir;
    QString _base_name; // "TarnwickLabQK_<stamp>" or with a "_<n>" suffix
};

} // namespace tkl
