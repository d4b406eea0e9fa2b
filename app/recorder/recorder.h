#pragma once

// The recording engine: records one rectangle of the desktop at a time into
// an H.264 MP4 in the save folder through the capture back end of the
// session it runs in (recorder_backend.h), which the platform bundle picks:
// FFmpeg stretches on X11 and Windows (ffmpeg_capture_backend.h) and on
// Wayland, fed from the desktop portal's screen cast (portal/screencast_backend.h), movie
// segments of the system's screencapture on macOS (macos_segment_backend.h).
// The engine names the files, keeps the mark of a recording in progress, and
// publishes the movie once it validates; the back end captures.
//
// Every call waits for its child processes and may take seconds: the
// engine belongs to one thread, which is not the user interface's (see
// RecordingSession). The finished movie is written under a hidden name and
// takes the output's name only once it validates.

#include "recorder/record_target.h"
#include "recorder/recorder_backend.h"
#include "recorder/recorder_platform.h"
#include "recorder/recording_context.h"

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
    static constexpr int REWRAP_TIMEOUT_MS = 60000;
    static constexpr int PROBE_TIMEOUT_MS = 15000;

    // Records with the back end that `platform` makes; none, every start
    // fails.
    explicit Recorder(RecorderPlatform platform);
    ~Recorder();
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    // Starts recording `target` into `save_dir` (created when missing) and
    // returns the path of the MP4 that stop() will produce, once the capture
    // has produced its first picture. The frame rate is clamped to 15..60.
    // Throws RecorderError; a failed start leaves no file but its log.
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
    // What the user is told of the last stop besides its movie (what was
    // kept of a capture that had to be ended by force); empty when nothing.
    const QString &stop_notice() const { return _stop_notice; }

    bool paused() const;
    // True when the capture child ended by itself during a recording (not
    // paused): killed, out of disk space, display gone.
    bool capture_ended() const;
    // Why the capture ended, as the user is told: a full disk is named as such.
    QString capture_end_reason() const;
    // Length in seconds of the stretch that the last pause or stop ended, as
    // its stream says; absent when the back end keeps none or it can't be read.
    std::optional<double> last_stretch_seconds() const;
    RecorderView view() const;

    // FFmpeg and ffprobe: the project's bin folder first, then PATH, then (on
    // macOS) Homebrew's folders. Looked up anew at every call.
    std::optional<QString> ffmpeg_path() const;
    std::optional<QString> ffprobe_path() const;

    static int _even(double value, int minimum = 2);

private:
    // `message`, and when captured media are kept, where they are.
    QString _with_kept_media(const QString &message) const;

    std::unique_ptr<RecordingContext> _context;
    std::unique_ptr<RecorderBackend> _backend;
    bool _started_once = false;
    QString _stop_notice;
};

} // namespace tkl
