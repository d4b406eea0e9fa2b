// The FFmpeg back end of the recording engine (Windows and Linux).
//
// Each recorded stretch is one FFmpeg process writing its own hidden
// transport stream: pause ends the process, resume starts the next. Stop ends
// the last one and copies the stretches, joined by the concat demuxer, into
// the MP4. So the file holds only recorded time: a suspended x11grab or
// gdigrab would come back with the paused time as a frozen picture.
//
// A stretch has started once FFmpeg's progress report counts a captured
// picture, not after a fixed wait: resume then records from the moment the
// clock counts again, and a capture that never delivers fails the start.

#include "platform/storage_problem.h"
#include "recorder/ffmpeg_commands.h"
#include "recorder/log.h"
#include "recorder/recorder.h"
#include "recorder/stream_join.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace tkl
{
namespace
{

// How often the start looks at the progress report.
constexpr int PROGRESS_POLL_MS = 10;

const QString &no_recording()
{
    static const QString text = QStringLiteral("실행 중인 녹화가 없습니다.");
    return text;
}

[[noreturn]] void throw_quit_timeout()
{
    throw Error(QStringLiteral("FFmpeg가 제한 시간 안에 끝나지 않아 강제로 종료했습니다."));
}

QByteArray head_of(const std::optional<QString> &path)
{
    if (!path)
        return {};
    QFile file(*path);
    return file.open(QIODevice::ReadOnly) ? file.read(64 * 1024) : QByteArray();
}

// The last report of a progress file (one report is a few hundred bytes).
QByteArray tail_of(const std::optional<QString> &path)
{
    if (!path)
        return {};
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    file.seek(std::max<qint64>(0, file.size() - 4096));
    return file.read(4096);
}

} // namespace

class FfmpegCaptureBackend : public RecorderBackend
{
public:
    QString name() const override { return QStringLiteral("ffmpeg"); }
    void start(Recorder &engine) override
    {
        engine._sound_inputs =
            engine._platform.sound_server
                ? engine._platform.sound_server->inputs(engine._microphone, engine._system_audio)
                : QList<platform::SoundInput>();
        engine._temp_path = engine._hidden_name(QStringLiteral(".recording.ts"));
        engine._stream_parts = QStringList{*engine._temp_path};
        engine._segment_dir.reset();
        engine._start_ffmpeg_capture(*engine._temp_path, true);
    }
    void pause(Recorder &engine) override { engine._pause_ffmpeg(); }
    void resume(Recorder &engine) override { engine._resume_ffmpeg(); }
    void finish(Recorder &engine) override { engine._stop_ffmpeg(); }
};

std::unique_ptr<RecorderBackend> make_ffmpeg_capture_backend()
{
    return std::make_unique<FfmpegCaptureBackend>();
}

void Recorder::_start_ffmpeg_capture(const QString &stream_path, bool first_stretch)
{
    const auto ffmpeg = ffmpeg_path();
    if (!ffmpeg)
        throw RecorderError(QStringLiteral("FFmpeg를 찾을 수 없습니다."));
    if (!_target || !_temp_path)
        throw RecorderError(QStringLiteral("녹화 준비 정보가 없습니다."));
    const QString progress = *_progress_path();
    QFile::remove(progress);
    const platform::ScreenScales scales = platform::ScreenScales::from_application();
    // The encoder keeps up with the device pixels that are really captured.
    const QRect area = scales.to_device(QRect(_target->left, _target->top, _target->width, _target->height));
    const std::optional<QString> hardware =
        _platform.hardware_encoders ? _platform.hardware_encoders->encoder_for(*ffmpeg) : std::nullopt;
    const EncoderSettings encoder =
        choose_encoder(area.width(), area.height(), _fps, QThread::idealThreadCount(), hardware);
    const ffmpeg_commands::CaptureSound sound{_sound_inputs, QDateTime::currentMSecsSinceEpoch() / 1000.0};
    const QStringList command = ffmpeg_commands::with_progress(
        ffmpeg_commands::capture_command(*ffmpeg, _platform, *_target, _fps, _mouse_visible, stream_path,
                                         _x11_window, scales, encoder, sound),
        progress);

    _open_log();
    platform::ChildOptions options;
    options.stdin_pipe = true;
    options.output_file = _log_path.value_or(QString());
    auto child = std::make_unique<platform::ChildProcess>();
    try {
        child->start(command.first(), command.mid(1), options);
    } catch (const platform::ProcessStartError &e) {
        _close_log();
        throw RecorderError(QStringLiteral("FFmpeg 실행에 실패했습니다.\n") + e.system_description());
    }
    _process = std::move(child);
    _mark_recording();

    // Started once a picture is captured; failed when FFmpeg ends first or
    // delivers nothing in time.
    QElapsedTimer waited;
    waited.start();
    bool ended = false;
    while (!(ended = _process->wait(PROGRESS_POLL_MS))) {
        if (ffmpeg_commands::progress_shows_frames(head_of(progress)))
            return; // capturing
        if (waited.elapsed() >= START_DATA_TIMEOUT_MS)
            break;
    }
    if (!ended)
        _process->terminate_or_kill(TERMINATE_WAIT_MS, KILL_WAIT_MS);

    _close_log();
    const QString tail = _read_log_tail(_log_path);
    if (first_stretch) {
        _cleanup_failed_files();
    } else {
        // The stretches recorded before stay for stop to save.
        QFile::remove(stream_path);
        _stream_parts.removeAll(stream_path);
    }
    const QString fallback = ended ? QStringLiteral("FFmpeg가 시작 직후 종료되었습니다.")
                                   : QStringLiteral("FFmpeg가 제한 시간 안에 화면을 녹화하지 않았습니다.");
    const auto problem = platform::storage_problem(_save_dir);
    throw RecorderError(QStringLiteral("녹화를 시작하지 못했습니다.\n\n") +
                        (problem ? *problem + QStringLiteral("\n\n") : QString()) +
                        (tail.isEmpty() ? fallback : tail));
}

bool Recorder::_end_ffmpeg_stretch()
{
    // "q" lets FFmpeg finish the stream; a write fails when it has already
    // ended and closed its input.
    const bool quit = _process->write_stdin("q\n") && _process->wait(QUIT_WAIT_MS);
    const bool ended = quit || _process->terminate_or_kill(TERMINATE_WAIT_MS, KILL_WAIT_MS);
    _close_log();
    if (!_stream_parts.isEmpty()) {
        // At a constant rate the stretch lasts its pictures; FFmpeg's last
        // report counts them, which spares asking ffprobe (a program start
        // of a tenth of a second or more). With sound the picture keeps the
        // times it was grabbed at and begins after the sound: the stretch is
        // joined from its first picture to its last.
        const QString &stream = _stream_parts.last();
        if (!_sound_inputs.isEmpty()) {
            _last_stretch_seconds = _picture_seconds(stream);
        } else {
            const std::optional<qint64> frames =
                quit ? ffmpeg_commands::final_frame_count(tail_of(_progress_path())) : std::nullopt;
            _last_stretch_seconds = frames && *frames > 0 && _fps > 0
                                        ? std::optional<double>(double(*frames) / _fps)
                                        : _media_seconds(stream);
        }
    }
    return ended;
}

void Recorder::_pause_ffmpeg()
{
    if (_paused)
        return;
    if (!_process || !_process->running())
        throw RecorderError(no_recording());
    const bool ended = _end_ffmpeg_stretch();
    _paused = true;
    if (!ended)
        throw_quit_timeout();
}

void Recorder::_resume_ffmpeg()
{
    if (!_paused)
        return;
    if (!_process)
        throw RecorderError(no_recording());
    const QString part = _hidden_name(QStringLiteral(".recording.%1.ts").arg(_stream_parts.size() + 1));
    _stream_parts << part;
    _start_ffmpeg_capture(part, false);
    _paused = false;
}

void Recorder::_stop_ffmpeg()
{
    if (!_process)
        throw RecorderError(no_recording());
    const auto rewrap = _start_early_rewrap();
    // While paused the last stretch has already ended.
    const bool ended = _paused || _end_ffmpeg_stretch();
    _process.reset();
    _paused = false;
    _close_log();
    if (!ended)
        throw_quit_timeout();
    if (!rewrap || !_finish_early_rewrap(*rewrap))
        _finalize_ffmpeg_mp4();
    _validate_mp4();
}

// A recording of one stretch without sound is re-wrapped by an FFmpeg that
// reads its stream from a pipe and is started before the capture ends: its
// start overlaps the capture's last pictures instead of following them.
// Absent when the stop needs the join or the FFmpeg did not start.
std::unique_ptr<platform::PendingRun> Recorder::_start_early_rewrap()
{
    const auto ffmpeg = ffmpeg_path();
    const auto output = _partial_output_path();
    if (_paused || !_sound_inputs.isEmpty() || _stream_parts.size() != 1 || !ffmpeg || !output)
        return nullptr;
    const QStringList command = ffmpeg_commands::piped_rewrap_command(*ffmpeg, *output);
    try {
        return std::make_unique<platform::PendingRun>(command.first(), command.mid(1));
    } catch (const platform::ProcessStartError &e) {
        qCWarning(recorder_log) << "early re-wrap did not start:" << e.what();
        return nullptr;
    }
}

// True when the early re-wrap made the MP4; else the stop re-wraps the
// stream the usual way, which reports what went wrong.
bool Recorder::_finish_early_rewrap(platform::PendingRun &rewrap)
{
    try {
        const platform::CapturedRun run = rewrap.finish(_stream_parts.first(), REWRAP_TIMEOUT_MS);
        if (run.exit_code == 0)
            return true;
        qCWarning(recorder_log).noquote() << "early re-wrap failed:" << QString::fromUtf8(run.err).trimmed();
    } catch (const platform::ProcessTimeoutError &e) {
        qCWarning(recorder_log) << "early re-wrap:" << e.what();
    }
    return false;
}

void Recorder::_finalize_ffmpeg_mp4()
{
    const auto ffmpeg = ffmpeg_path();
    const auto list_path = _concat_list_path();
    const auto output = _partial_output_path();
    // With sound the join asks ffprobe where each stretch's sound lies.
    const auto ffprobe = _sound_inputs.isEmpty() ? std::optional<QString>(QString()) : ffprobe_path();
    if (!ffmpeg || !_temp_path || !output || !list_path || !ffprobe)
        throw RecorderError(QStringLiteral("MP4 저장 준비에 실패했습니다."));
    join_streams(*ffmpeg, _stream_parts.isEmpty() ? QStringList{*_temp_path} : _stream_parts, *list_path,
                 *output, REWRAP_TIMEOUT_MS, *ffprobe);
}

} // namespace tkl
