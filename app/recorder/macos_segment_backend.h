#pragma once

// The macOS segment back end of the recording engine ("macos_screencapture").
//
// The system's screencapture records one movie per stretch between pauses,
// with the microphone when asked; tkl_system_audio records the system audio
// beside each segment. Finish prepares every segment as H.264 MP4 with its
// sound and joins the prepared files with FFmpeg's concat demuxer.

#include "platform/process.h"
#include "recorder/recorder_backend.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tkl
{

class MacosSegmentBackend final : public RecorderBackend
{
public:
    explicit MacosSegmentBackend(RecordingContext &context);
    ~MacosSegmentBackend() override;

    QString name() const override { return QStringLiteral("macos_screencapture"); }
    void start() override;
    void pause() override;
    void resume() override;
    void finish() override;
    bool paused() const override { return _paused; }
    bool in_progress() const override;
    bool capture_ended() const override;
    std::optional<double> last_stretch_seconds() const override { return _last_stretch_seconds; }
    QStringList kept_media() const override;
    void remove_files(bool completed) override;
    void describe(RecorderView &view) const override;

private:
    static std::optional<QString> _screencapture_path();
    std::optional<QString> _system_audio_helper_path() const;
    QString _ensure_system_audio_helper();
    void _start_segment();
    void _start_system_audio_helper(const QString &audio_path);
    void _finish_segment();
    void _stop_system_audio_helper();
    void _close_system_audio_log();
    void _join_segments();
    void _mark();

    RecordingContext &_context;
    std::unique_ptr<platform::ChildProcess> _process; // the running segment's screencapture
    bool _paused = false;
    std::optional<double> _last_stretch_seconds;
    std::optional<QString> _segment_dir;
    // The finished segments' movies and, for each, its system audio file
    // when it has a usable one.
    QStringList _video_segments;
    QList<std::optional<QString>> _system_audio_segments;
    QStringList _prepared_segments; // made at finish
    std::optional<QString> _current_video_segment;
    std::optional<QString> _current_system_audio_segment;
    std::unique_ptr<platform::ChildProcess> _system_audio_process;
    std::unique_ptr<QFile> _system_audio_log_handle;
};

} // namespace tkl
