#pragma once

// The recording engine: records one rectangle of the desktop at a time into
// an H.264 MP4 in the save folder by running capture tools as child
// processes, through one of its back ends (recorder_backend.h). On Windows
// and Linux one FFmpeg process per recorded stretch captures into a hidden
// transport stream; stop joins the stretches and re-wraps them as MP4 without
// encoding again, then probes the result. On macOS the system's screencapture
// records one movie per stretch, with tkl_system_audio beside it for the
// system audio; stop encodes each movie with its sound and joins them
// (recorder_macos.cpp).
//
// Every call waits for its child processes and may take seconds: the
// engine belongs to one thread, which is not the user interface's (see
// RecordingSession). The finished movie is written under a hidden name and
// takes the output's name only once it validates.

#include "platform/process.h"
#include "platform/sound_server.h"
#include "recorder/record_target.h"
#include "recorder/recorder_backend.h"
#include "recorder/recorder_platform.h"
#include "recorder/recording_lock.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tkl
{

// What the current or last recording looks like from outside: for the
// session and for tests. A copy; it does not follow later changes.
struct RecorderView {
    QString backend; // empty before the first start
    std::optional<QString> output_path;
    std::optional<QString> temp_path;
    std::optional<QString> log_path;
    std::optional<QString> segment_dir;
    bool paused = false;
    int fps = 30;
    bool capture_running = false;
    qint64 capture_pid = 0;
    bool has_capture_child = false;
    bool system_audio_helper_running = false;
    QStringList stream_parts;
    QStringList video_segments;
    QList<std::optional<QString>> system_audio_segments;
    QStringList prepared_segments;
};

class Recorder
{
public:
    // Waits and time-outs, in milliseconds.
    // A capture that has produced no picture this long after its start has
    // failed to start.
    static constexpr int START_DATA_TIMEOUT_MS = 10000;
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
    // returns the path of the MP4 that stop() will produce, once the capture
    // has produced its first picture. The frame rate is clamped to 15..60.
    // Throws RecorderError.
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
    // unreadable probe answers); when the MP4 can't be made, the captured
    // streams stay and the message names them.
    QString stop();

    bool paused() const { return _paused; }
    // True when the capture child ended by itself during a recording (not
    // paused): killed, out of disk space, display gone.
    bool capture_ended();
    // Why the capture ended, as the user is told: a full disk is named as such.
    QString capture_end_reason() const;
    // Length in seconds of the stretch that the last pause or stop ended, as
    // its stream says; absent when the back end keeps none or it can't be read.
    std::optional<double> last_stretch_seconds() const { return _last_stretch_seconds; }
    RecorderView view();

    // FFmpeg and ffprobe: the project's bin folder first, then PATH, then (on
    // macOS) Homebrew's folders. Looked up anew at every call.
    std::optional<QString> ffmpeg_path() const;
    std::optional<QString> ffprobe_path() const;

    static int _even(double value, int minimum = 2);
    static QString _read_log_tail(const std::optional<QString> &path, int max_chars = 5000);

private:
    friend class FfmpegCaptureBackend;
    friend class MacosSegmentBackend;

    void _open_log();
    void _close_log();
    void _validate_mp4();
    void _cleanup_success_files();
    void _cleanup_failed_files();
    // True while a capture child runs or a recording is paused between
    // stretches.
    bool _recording_in_progress();
    // Picks output_path, log_path and the base of the other names in
    // `save_dir` so that nothing of an earlier recording is replaced.
    void _choose_file_names(const QString &save_dir);
    QString _hidden_name(const QString &suffix) const;
    // FFmpeg: the list of stretches the join reads; absent before a start.
    std::optional<QString> _concat_list_path() const;
    // Where the finished movie is written before it validates.
    std::optional<QString> _partial_output_path() const;
    // Gives the validated hidden movie the output's name.
    void _publish_output();
    // `message`, and when captured media are kept, where they are.
    QString _with_kept_media(const QString &message) const;
    // The seconds of media in `path`, by ffprobe; absent when unreadable.
    std::optional<double> _media_seconds(const QString &path) const;
    // How long the picture of a stream lasts, from its first picture on.
    std::optional<double> _picture_seconds(const QString &path) const;

    // The mark of a recording in progress (recording_lock.h): written when a
    // capture child (an FFmpeg, or a segment's screencapture with its system
    // audio helper) has started, removed by the clean-up of a completed stop
    // or a failed start.
    void _mark_recording();
    void _unmark_recording();

    // FFmpeg back end (recorder_ffmpeg.cpp).
    void _start_ffmpeg_capture(const QString &stream_path, bool first_stretch);
    bool _end_ffmpeg_stretch();
    void _pause_ffmpeg();
    void _resume_ffmpeg();
    void _stop_ffmpeg();
    void _finalize_ffmpeg_mp4();
    std::unique_ptr<platform::PendingRun> _start_early_rewrap();
    bool _finish_early_rewrap(platform::PendingRun &rewrap);
    std::optional<QString> _progress_path() const;

    // macOS segment back end (recorder_macos.cpp).
    void _start_macos();
    void _pause_macos();
    void _resume_macos();
    void _stop_macos();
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

    std::unique_ptr<RecorderBackend> _backend;
    std::unique_ptr<platform::ChildProcess> _process; // the capture child (may have ended)
    std::optional<QString> _output_path;
    std::optional<QString> _temp_path; // FFmpeg: the first stretch's stream
    std::optional<QString> _log_path;
    std::unique_ptr<QFile> _log_handle;
    int _fps = 30;
    bool _paused = false;
    std::optional<RecordTarget> _target;
    bool _microphone = false;
    bool _system_audio = false;
    bool _mouse_visible = true;
    std::optional<qint64> _x11_window;
    bool _started_once = false;
    std::optional<QString> _segment_dir; // macOS segment folder
    // FFmpeg: the sound inputs of every stretch; empty records no sound.
    QList<platform::SoundInput> _sound_inputs;
    std::optional<double> _last_stretch_seconds;
    // FFmpeg: the stream of every stretch in recording order; the first is
    // _temp_path, the others are named after it.
    QStringList _stream_parts;

    // macOS segment back end: the finished segments' movies and, for each,
    // its system audio file when it has a usable one.
    QStringList _video_segments;
    QList<std::optional<QString>> _system_audio_segments;
    QStringList _prepared_segments; // made at stop
    std::optional<QString> _current_video_segment;
    std::optional<QString> _current_system_audio_segment;
    std::unique_ptr<platform::ChildProcess> _system_audio_process;
    std::unique_ptr<QFile> _system_audio_log_handle;

    RecorderPlatform _platform;

    QString _save_dir;
    QString _base_name; // "TarnwickLabQK_<stamp>" or with a "_<n>" suffix
    RecordingLock _lock;
};

} // namespace tkl
