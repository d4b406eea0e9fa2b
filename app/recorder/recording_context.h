#pragma once

// What every recording back end shares, and nothing more: the recording's
// request, its names in the save folder, its log, the mark of a recording in
// progress, the tools, and the last steps of a finished movie (validation,
// publishing). The engine owns one and gives it to the back end it makes; a
// back end keeps its own children, files and bookkeeping.

#include "platform/process.h"
#include "recorder/record_target.h"
#include "recorder/recorder_platform.h"
#include "recorder/recording_lock.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <optional>

namespace tkl
{

// What a recording is asked to record. The engine's context holds it
// normalised: an even size at or right of and below the desktop's origin, a
// frame rate of 15..60.
struct RecordingRequest {
    RecordTarget target;
    QString save_dir;
    int fps = 30;
    bool microphone = false;
    bool system_audio = false;
    bool mouse_visible = true;
    // On X11, the window recorded wherever it moves (the frame around a picked window).
    std::optional<qint64> x11_window = std::nullopt;
};

// The last `max_chars` characters of the text file `path` (a log), trimmed;
// empty when it can't be read.
QString read_text_tail(const std::optional<QString> &path, int max_chars = 5000);

class RecordingContext
{
public:
    explicit RecordingContext(RecorderPlatform platform);
    ~RecordingContext();
    RecordingContext(const RecordingContext &) = delete;
    RecordingContext &operator=(const RecordingContext &) = delete;

    const RecorderPlatform &platform() const { return _platform; }
    const RecordingRequest &request() const { return _request; }
    void set_request(const RecordingRequest &request) { _request = request; }

    // Picks the output's name and the base of the hidden names in
    // `save_dir` so that nothing of an earlier recording is replaced.
    void choose_file_names(const QString &save_dir);
    bool named() const { return !_base_name.isEmpty(); }
    const QString &save_dir() const { return _save_dir; }
    std::optional<QString> output_path() const;
    std::optional<QString> log_path() const;
    // ".<base><suffix>" in the save folder.
    QString hidden_name(const QString &suffix) const;
    // Where the finished movie is written before it validates.
    std::optional<QString> partial_output_path() const;

    // FFmpeg and ffprobe: the project's bin folder first, then PATH, then (on
    // macOS) Homebrew's folders. Looked up anew at every call.
    std::optional<QString> ffmpeg_path() const;
    std::optional<QString> ffprobe_path() const;
    // The seconds of media in `path`, by ffprobe; absent when unreadable.
    std::optional<double> media_seconds(const QString &path) const;
    // How long the picture of a stream lasts, from its first picture on.
    std::optional<double> picture_seconds(const QString &path) const;

    // The recording log, where the capture children write. Opening throws
    // RecorderError (naming a full disk or read-only folder) or tkl::Error.
    void open_log();
    void close_log();
    QString log_tail(int max_chars = 5000) const;

    // Writes the mark of a recording in progress (recording_lock.h) with
    // what the back end tells of its files and its capture `children` (those
    // still running are named, so that the recovery can end them where the
    // system does not); the output and the log are filled in here. Only the
    // recovery after a crash is lost when it can't be written.
    void mark(RecordingLockInfo info, std::initializer_list<platform::ChildProcess *> children);
    // Rewrites the mark of this recording as one whose stop failed, so that
    // its recovery tells the user what happened; nothing when it has none.
    void mark_stop_failed();
    // Removes the mark: the recording is complete or never began.
    void unmark();

    // Checks the partial output as a finished recording (mp4_validation.h).
    void validate_partial_output() const;
    // Gives the validated partial output the output's name.
    void publish_output() const;
    // Removes the output and the partial output of a recording that failed.
    void remove_outputs() const;

private:
    RecorderPlatform _platform;
    RecordingRequest _request;
    QString _save_dir;
    QString _base_name; // "TarnwickLabQK_<stamp>" or with a "_<n>" suffix
    std::unique_ptr<QFile> _log_handle;
    RecordingLock _lock;
    std::optional<RecordingLockInfo> _marked; // what the mark of this recording holds
};

} // namespace tkl
