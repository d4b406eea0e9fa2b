#pragma once

// The FFmpeg back end of the recording engine (Windows and Linux on X11;
// on Wayland with the screen cast's pictures as its input, see capture_input.h).
//
// Each recorded stretch is one FFmpeg process writing its own hidden
// transport stream: pause ends the process, resume starts the next. Finish
// ends the last one and copies the stretches, joined by the concat demuxer,
// into the MP4. So the file holds only recorded time: a suspended x11grab or
// gdigrab would come back with the paused time as a frozen picture.
//
// A stretch whose FFmpeg does not end on "q" goes on capturing until it is
// ended by force, seconds later: its stream is cut back to the moment the
// pause or stop was asked for, so that neither the movie nor what is kept
// for the recovery holds the screen after it.

#include "platform/process.h"
#include "platform/sound_server.h"
#include "recorder/capture_input.h"
#include "recorder/ffmpeg_commands.h"
#include "recorder/recorder_backend.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tkl
{

class FfmpegCaptureBackend final : public RecorderBackend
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

    // `picture` names where the picture comes from (x11grab, gdigrab).
    FfmpegCaptureBackend(RecordingContext &context, ffmpeg_commands::PictureInput picture);
    // Pictures from a source of this program's (a screen cast).
    FfmpegCaptureBackend(RecordingContext &context, std::unique_ptr<CaptureInput> input);
    ~FfmpegCaptureBackend() override;

    QString name() const override { return _input->name(); }
    void start() override;
    void pause() override;
    void resume() override;
    void finish() override;
    bool paused() const override { return _paused; }
    bool in_progress() const override;
    bool capture_ended() const override;
    std::optional<double> last_stretch_seconds() const override { return _last_stretch_seconds; }
    QStringList kept_media() const override;
    QString finish_notice() const override { return _finish_notice; }
    void remove_files(bool completed) override;
    void describe(RecorderView &view) const override;

private:
    // How the running stretch's FFmpeg ended: on "q" (or by itself before),
    // on the terminate request that followed, or killed.
    enum class StretchEnd { ended, terminated, killed };

    void _start_stretch(const QString &stream_path, bool first_stretch);
    StretchEnd _end_stretch();
    // Cuts the last stream to its first `seconds` of picture and keeps the
    // cut in its place; the stream stays whole when it can't be cut.
    void _cut_last_stream(double seconds);
    void _join_stretches();
    std::unique_ptr<platform::PendingRun> _start_early_rewrap();
    bool _finish_early_rewrap(platform::PendingRun &rewrap);
    void _mark();
    // The list of stretches the join reads.
    QString _concat_list_path() const;
    QString _progress_path() const;

    RecordingContext &_context;
    std::unique_ptr<CaptureInput> _input;
    std::unique_ptr<platform::ChildProcess> _process; // the capture child (may have ended)
    bool _paused = false;
    // The sound inputs of every stretch; empty records no sound.
    QList<platform::SoundInput> _sound_inputs;
    // The stream of every stretch in recording order.
    QStringList _stream_parts;
    std::optional<double> _last_stretch_seconds;
    // Runs from the running stretch's first picture.
    QElapsedTimer _stretch_clock;
    QString _finish_notice;
};

} // namespace tkl
