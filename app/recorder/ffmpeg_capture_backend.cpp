// A stretch has started once FFmpeg's progress report counts a captured
// picture, not after a fixed wait: resume then records from the moment the
// clock counts again, and a capture that never delivers fails the start.

#include "recorder/ffmpeg_capture_backend.h"

#include "platform/storage_problem.h"
#include "recorder/log.h"
#include "recorder/recorder.h"
#include "recorder/recording_context.h"
#include "recorder/stream_join.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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

const QString &quit_timeout()
{
    static const QString text = QStringLiteral("FFmpeg가 제한 시간 안에 끝나지 않아 강제로 종료했습니다.");
    return text;
}

[[noreturn]] void throw_quit_timeout()
{
    throw Error(quit_timeout());
}

QByteArray head_of(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(64 * 1024) : QByteArray();
}

// The last report of a progress file (one report is a few hundred bytes).
QByteArray tail_of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    file.seek(std::max<qint64>(0, file.size() - 4096));
    return file.read(4096);
}

// A grabber that FFmpeg runs itself.
class GrabberInput final : public CaptureInput
{
public:
    explicit GrabberInput(ffmpeg_commands::PictureInput picture) : _picture(std::move(picture)) {}

    QStringList command(const RecordingRequest &request, const StretchCommand &stretch,
                        const platform::ScreenScales &scales) const override
    {
        return ffmpeg_commands::capture_command(stretch.ffmpeg, _picture, request.target, request.fps,
                                                request.mouse_visible, stretch.stream_path,
                                                request.x11_window, scales, stretch.encoder, stretch.sound);
    }

private:
    ffmpeg_commands::PictureInput _picture;
};

} // namespace

QRect CaptureInput::encoded_area(const RecordingRequest &request, const platform::ScreenScales &scales) const
{
    const RecordTarget &target = request.target;
    return scales.to_device(QRect(target.left, target.top, target.width, target.height));
}

bool CaptureInput::quit(platform::ChildProcess &child, int wait_ms)
{
    // A write fails when FFmpeg has already ended and closed its input.
    return child.write_stdin("q\n") && child.wait(wait_ms);
}

FfmpegCaptureBackend::FfmpegCaptureBackend(RecordingContext &context, ffmpeg_commands::PictureInput picture)
    : FfmpegCaptureBackend(context, std::make_unique<GrabberInput>(std::move(picture)))
{
}

FfmpegCaptureBackend::FfmpegCaptureBackend(RecordingContext &context, std::unique_ptr<CaptureInput> input)
    : _context(context), _input(std::move(input))
{
}

FfmpegCaptureBackend::~FfmpegCaptureBackend() = default;

void FfmpegCaptureBackend::start()
{
    const RecordingRequest &request = _context.request();
    const auto &sound_server = _context.platform().sound_server;
    _sound_inputs = sound_server ? sound_server->inputs(request.microphone, request.system_audio)
                                 : QList<platform::SoundInput>();
    _paused = false;
    _last_stretch_seconds.reset();
    _stream_parts = QStringList{_context.hidden_name(QStringLiteral(".recording.ts"))};
    _input->open(request);
    _start_stretch(_stream_parts.first(), true);
}

void FfmpegCaptureBackend::_start_stretch(const QString &stream_path, bool first_stretch)
{
    const auto ffmpeg = _context.ffmpeg_path();
    if (!ffmpeg)
        throw RecorderError(QStringLiteral("FFmpeg를 찾을 수 없습니다."));
    const RecordingRequest &request = _context.request();
    const QString progress = _progress_path();
    QFile::remove(progress);
    const platform::ScreenScales scales = platform::ScreenScales::from_application();
    // The encoder keeps up with the device pixels that are really captured.
    const QRect area = _input->encoded_area(request, scales);
    const auto &hardware_encoders = _context.platform().hardware_encoders;
    const std::optional<QString> hardware =
        hardware_encoders ? hardware_encoders->encoder_for(*ffmpeg) : std::nullopt;
    const EncoderSettings encoder =
        choose_encoder(area.width(), area.height(), request.fps, QThread::idealThreadCount(), hardware);
    const ffmpeg_commands::CaptureSound sound{_sound_inputs, QDateTime::currentMSecsSinceEpoch() / 1000.0};
    const QStringList command = ffmpeg_commands::with_progress(
        _input->command(request, {*ffmpeg, stream_path, encoder, sound}, scales), progress);

    _context.open_log();
    platform::ChildOptions options;
    options.stdin_pipe = true;
    options.output_file = _context.log_path().value_or(QString());
    _input->prepare_child(options);
    auto child = std::make_unique<platform::ChildProcess>();
    try {
        child->start(command.first(), command.mid(1), options);
    } catch (const platform::ProcessStartError &e) {
        _context.close_log();
        throw RecorderError(QStringLiteral("FFmpeg 실행에 실패했습니다.\n") + e.system_description());
    }
    _process = std::move(child);
    _input->child_started();
    _mark();

    // Started once a picture is captured; failed when FFmpeg ends first or
    // delivers nothing in time.
    QElapsedTimer waited;
    waited.start();
    bool ended = false;
    while (!(ended = _process->wait(PROGRESS_POLL_MS))) {
        if (ffmpeg_commands::progress_shows_frames(head_of(progress))) {
            _stretch_clock.start();
            return; // capturing
        }
        if (waited.elapsed() >= START_DATA_TIMEOUT_MS)
            break;
    }
    if (!ended)
        _process->terminate_or_kill(TERMINATE_WAIT_MS, KILL_WAIT_MS);
    _input->child_failed();

    _context.close_log();
    const QString tail = _context.log_tail();
    // A failed first start is cleared away by the engine; the stretches
    // recorded before a failed resume stay for the stop to save.
    if (!first_stretch) {
        QFile::remove(stream_path);
        _stream_parts.removeAll(stream_path);
    }
    const QString fallback = ended ? QStringLiteral("FFmpeg가 시작 직후 종료되었습니다.")
                                   : QStringLiteral("FFmpeg가 제한 시간 안에 화면을 녹화하지 않았습니다.");
    const auto problem = platform::storage_problem(_context.save_dir());
    throw RecorderError(QStringLiteral("녹화를 시작하지 못했습니다.\n\n") +
                        (problem ? *problem + QStringLiteral("\n\n") : QString()) +
                        (tail.isEmpty() ? fallback : tail));
}

FfmpegCaptureBackend::StretchEnd FfmpegCaptureBackend::_end_stretch()
{
    // What the stretch had recorded when it was asked to end.
    const std::optional<double> asked_seconds =
        _stretch_clock.isValid() ? std::optional<double>(_stretch_clock.elapsed() / 1000.0) : std::nullopt;
    // FFmpeg finishes the stream ("q", or the end of its pictures).
    const bool quit = _input->quit(*_process, QUIT_WAIT_MS);
    // One that had ended by itself is not forced.
    const bool forced = !quit && _process->running();
    const StretchEnd end = !forced ? StretchEnd::ended
                           : _process->terminate_or_kill(TERMINATE_WAIT_MS, KILL_WAIT_MS)
                               ? StretchEnd::terminated
                               : StretchEnd::killed;
    _context.close_log();
    if (!_stream_parts.isEmpty()) {
        // An FFmpeg that did not end on "q" went on capturing meanwhile.
        if (forced && asked_seconds)
            _cut_last_stream(*asked_seconds);
        // At a constant rate the stretch lasts its pictures; FFmpeg's last
        // report counts them, which spares asking ffprobe (a program start
        // of a tenth of a second or more). With sound the picture keeps the
        // times it was grabbed at and begins after the sound: the stretch is
        // joined from its first picture to its last.
        const QString &stream = _stream_parts.last();
        const int fps = _context.request().fps;
        if (!_sound_inputs.isEmpty()) {
            _last_stretch_seconds = _context.picture_seconds(stream);
        } else {
            const std::optional<qint64> frames =
                quit ? ffmpeg_commands::final_frame_count(tail_of(_progress_path())) : std::nullopt;
            _last_stretch_seconds = frames && *frames > 0 && fps > 0
                                        ? std::optional<double>(double(*frames) / fps)
                                        : _context.media_seconds(stream);
        }
    }
    return end;
}

void FfmpegCaptureBackend::_cut_last_stream(double seconds)
{
    const QString stream = _stream_parts.last();
    const auto ffmpeg = _context.ffmpeg_path();
    if (!ffmpeg || QFileInfo(stream).size() <= 0)
        return;
    // The file begins with its sound when it has any, before the first
    // picture, from which the seconds count.
    double from_file_start = seconds;
    if (const auto ffprobe = _context.ffprobe_path()) {
        const QStringList probe = ffmpeg_commands::stretch_probe_command(*ffprobe, stream);
        try {
            const auto run =
                platform::run_and_capture(probe.first(), probe.mid(1), Recorder::PROBE_TIMEOUT_MS);
            const auto timing =
                run.exit_code == 0 ? ffmpeg_commands::parse_stretch_probe(stream, run.out) : std::nullopt;
            if (timing)
                from_file_start += std::max(0.0, timing->video_start - timing->start);
        } catch (const Error &e) {
            qCWarning(recorder_log) << "the stream to cut could not be probed:" << e.what();
        }
    }
    const QFileInfo info(stream);
    const QString cut = info.dir().filePath(info.completeBaseName() + QStringLiteral(".cut.ts"));
    const QStringList command = ffmpeg_commands::stream_cut_command(*ffmpeg, stream, from_file_start, cut);
    try {
        const auto run = platform::run_and_capture(command.first(), command.mid(1), REWRAP_TIMEOUT_MS);
        if (run.exit_code != 0 || QFileInfo(cut).size() <= 0) {
            qCWarning(recorder_log).noquote()
                << "the stream could not be cut:" << QString::fromUtf8(run.err).trimmed();
            QFile::remove(cut);
            return;
        }
    } catch (const Error &e) {
        qCWarning(recorder_log) << "the stream could not be cut:" << e.what();
        QFile::remove(cut);
        return;
    }
    // The mark names the cut before the whole stream goes: the recovery
    // always finds one of them.
    _stream_parts.last() = cut;
    _mark();
    QFile::remove(stream);
}

void FfmpegCaptureBackend::pause()
{
    _last_stretch_seconds.reset();
    if (_paused)
        return;
    if (!_process || !_process->running())
        throw RecorderError(no_recording());
    const StretchEnd end = _end_stretch();
    _paused = true;
    if (end == StretchEnd::killed)
        throw_quit_timeout();
}

void FfmpegCaptureBackend::resume()
{
    if (!_paused)
        return;
    if (!_process)
        throw RecorderError(no_recording());
    const QString part =
        _context.hidden_name(QStringLiteral(".recording.%1.ts").arg(_stream_parts.size() + 1));
    _stream_parts << part;
    _start_stretch(part, false);
    _paused = false;
}

void FfmpegCaptureBackend::finish()
{
    _last_stretch_seconds.reset();
    _finish_notice.clear();
    if (!_process)
        throw RecorderError(no_recording());
    const auto rewrap = _start_early_rewrap();
    // While paused the last stretch has already ended.
    const StretchEnd end = _paused ? StretchEnd::ended : _end_stretch();
    _input->close();
    _process.reset();
    _paused = false;
    _context.close_log();
    // A killed FFmpeg leaves its stream as it was at that moment: the movie
    // is made of it when it holds something, else the stop failed.
    if (end == StretchEnd::killed && kept_media().isEmpty())
        throw_quit_timeout();
    try {
        if (!rewrap || !_finish_early_rewrap(*rewrap))
            _join_stretches();
        _context.validate_partial_output();
    } catch (const Error &e) {
        if (end != StretchEnd::killed)
            throw;
        throw Error(quit_timeout() + QStringLiteral("\n\n") + e.message());
    }
    if (end == StretchEnd::ended)
        return;
    const std::optional<double> kept = _context.media_seconds(*_context.partial_output_path());
    _finish_notice = quit_timeout() + QLatin1Char('\n') +
                     (kept ? QStringLiteral("녹화를 중지한 시점까지 녹화된 %1초 분량만 MP4로 저장했습니다:\n")
                                 .arg(QString::number(*kept, 'f', 1))
                           : QStringLiteral("녹화를 중지한 시점까지 녹화된 부분만 MP4로 저장했습니다:\n")) +
                     QDir::toNativeSeparators(*_context.output_path()) +
                     QStringLiteral("\n중지한 뒤에 녹화된 화면은 저장하지 않았습니다.");
}

bool FfmpegCaptureBackend::in_progress() const
{
    // Between stretches no child runs, but the recording is not over.
    return _process && (_process->running() || _paused);
}

bool FfmpegCaptureBackend::capture_ended() const
{
    return _process && !_paused && !_process->running();
}

QStringList FfmpegCaptureBackend::kept_media() const
{
    QStringList kept;
    for (const QString &part : _stream_parts) {
        if (QFileInfo(part).size() > 0)
            kept << part;
    }
    return kept;
}

void FfmpegCaptureBackend::remove_files(bool)
{
    for (const QString &part : std::as_const(_stream_parts))
        QFile::remove(part);
    if (_context.named()) {
        QFile::remove(_concat_list_path());
        QFile::remove(_progress_path());
    }
}

void FfmpegCaptureBackend::describe(RecorderView &view) const
{
    view.paused = _paused;
    view.temp_path = _stream_parts.isEmpty() ? std::nullopt : std::optional<QString>(_stream_parts.first());
    view.has_capture_child = _process != nullptr;
    view.capture_running = _process && _process->running();
    view.capture_pid = _process ? _process->pid() : 0;
    view.stream_parts = _stream_parts;
}

void FfmpegCaptureBackend::_mark()
{
    RecordingLockInfo info;
    info.parts = _stream_parts;
    info.join_list = _concat_list_path();
    _context.mark(std::move(info), {_process.get()});
}

QString FfmpegCaptureBackend::_concat_list_path() const
{
    return _context.hidden_name(QStringLiteral(".recording.concat.txt"));
}

QString FfmpegCaptureBackend::_progress_path() const
{
    return _context.hidden_name(QStringLiteral(".recording.progress"));
}

// A recording of one stretch without sound is re-wrapped by an FFmpeg that
// reads its stream from a pipe and is started before the capture ends: its
// start overlaps the capture's last pictures instead of following them.
// Absent when the stop needs the join or the FFmpeg did not start.
std::unique_ptr<platform::PendingRun> FfmpegCaptureBackend::_start_early_rewrap()
{
    const auto ffmpeg = _context.ffmpeg_path();
    const auto output = _context.partial_output_path();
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
bool FfmpegCaptureBackend::_finish_early_rewrap(platform::PendingRun &rewrap)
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

void FfmpegCaptureBackend::_join_stretches()
{
    const auto ffmpeg = _context.ffmpeg_path();
    const auto output = _context.partial_output_path();
    // With sound the join asks ffprobe where each stretch's sound lies.
    const auto ffprobe =
        _sound_inputs.isEmpty() ? std::optional<QString>(QString()) : _context.ffprobe_path();
    if (!ffmpeg || _stream_parts.isEmpty() || !output || !ffprobe)
        throw RecorderError(QStringLiteral("MP4 저장 준비에 실패했습니다."));
    join_streams(*ffmpeg, _stream_parts, _concat_list_path(), *output, REWRAP_TIMEOUT_MS, *ffprobe);
}

} // namespace tkl
