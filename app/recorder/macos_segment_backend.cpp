/*
 * Records the macOS screen as numbered movie segments, one for each stretch between pauses, and
 * joins them into one output at the end. Each segment is made by a screencapture child, with a
 * second helper child writing system sound to its own file when the request asks for it. Starting
 * and resuming launch a segment, pausing and finishing end it, and finishing then hands the ended
 * segments to the join. Two parallel lists carry the finished pictures and sounds to that step, so
 * they must stay aligned by index. The children's output goes to logs, whose tails explain
 * failures.
 */
#include "recorder/macos_segment_backend.h"
#include "platform/executables.h"
#include "platform/host_clock.h"
#include "recorder/macos_segments.h"
#include "recorder/recorder.h"
#include "recorder/recording_context.h"
#include "recorder/stream_join.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <exception>

namespace tkl
{
namespace
{

namespace ms = macos_segments;

const QString &segment_start_failed()
{
    static const QString text = QStringLiteral("macOS 화면 녹화를 시작하지 못했습니다.");
    return text;
}

const QString &check_screen_permission()
{
    static const QString text = QStringLiteral("화면 기록 권한을 확인해주세요.");
    return text;
}

// A file of a segment could not be created; carries the system's description.
class SegmentFileError : public Error
{
public:
    using Error::Error;
};

// `prefix`, a blank line, then `detail` or, when that is empty, `fallback`.
QString with_detail(const QString &prefix, const QString &detail, const QString &fallback)
{
    return prefix + QStringLiteral("\n\n") + (detail.isEmpty() ? fallback : detail);
}

QString trimmed_text(const QByteArray &bytes)
{
    // Trimming makes output of nothing but whitespace empty, so that with_detail shows its
    // fallback instead of a blank detail.
    return QString::fromUtf8(bytes).trimmed();
}

// After a polite request that went unanswered: terminate, then kill. False
// when the child has not ended even after the kill.
bool terminate_then_kill(platform::ChildProcess &child, int terminate_wait_ms, int kill_wait_ms)
{
    // Each signal gets its own wait, so the longest this can block is the sum of the two.
    child.terminate();
    if (child.wait(terminate_wait_ms))
        return true;
    child.kill();
    return child.wait(kill_wait_ms);
}

// Runs `command` to its end and captures its output. The first item is the program and the rest
// its arguments, so the list must not be empty.
platform::CapturedRun run(const QStringList &command, int timeout_ms, const QString &working_dir = {})
{
    return platform::run_and_capture(command.first(), command.mid(1), timeout_ms, {}, working_dir);
}

} // namespace

MacosSegmentBackend::MacosSegmentBackend(RecordingContext &context) : _context(context)
{
}

MacosSegmentBackend::~MacosSegmentBackend()
{
    _close_system_audio_log();
}

void MacosSegmentBackend::start()
{
    // State of an earlier recording is cleared before anything can fail. The segment lists matter
    // most, because the next segment's number is taken from the length of the video list.
    _paused = false;
    _last_stretch_seconds.reset();
    _segment_dir = _context.hidden_name(QStringLiteral("_segments"));
    // mkpath also succeeds when the folder already exists, so only a folder that cannot be made
    // ends the start here.
    if (!QDir().mkpath(*_segment_dir))
        throw RecorderError(segment_start_failed() + QLatin1Char('\n') + *_segment_dir);
    _video_segments.clear();
    _system_audio_segments.clear();
    _prepared_segments.clear();
    // A missing helper may have to be compiled, which can take long. Doing it here makes a failed
    // build surface before any child runs or any segment file is made.
    if (_context.request().system_audio)
        _ensure_system_audio_helper();
    _start_segment();
}

void MacosSegmentBackend::pause()
{
    // Cleared even when already paused: a length is held only after a pause that has just ended a
    // segment successfully.
    _last_stretch_seconds.reset();
    if (_paused)
        return;
    try {
        _finish_segment();
    } catch (...) {
        // No segment runs any more either way: the recording goes on as
        // paused, so resume starts the next segment and stop joins the
        // finished ones.
        _paused = true;
        throw;
    }
    _paused = true;
}

void MacosSegmentBackend::resume()
{
    if (!_paused)
        return;
    // The flag changes only after the segment runs. If the launch throws, the recording is still
    // paused, so resume can be tried again and finish can still join the earlier segments.
    _start_segment();
    _paused = false;
}

std::optional<QString> MacosSegmentBackend::_screencapture_path()
{
    const QString found = ms::first_regular_file(
        ms::screencapture_candidates(platform::find_executable(QStringLiteral("screencapture"))));
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

std::optional<QString> MacosSegmentBackend::_system_audio_helper_path() const
{
    const QString found = ms::first_executable(ms::helper_candidates(
        _context.platform().tools.helper_runtime_root, _context.platform().tools.helper_project_root));
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

// Returns the path of an executable helper, compiling it from the project's sources when none is
// found. A missing compiler or source, a compiler that cannot be started and a nonzero exit each
// become a RecorderError with a message for the user.
QString MacosSegmentBackend::_ensure_system_audio_helper()
{
    if (const auto helper = _system_audio_helper_path())
        return *helper;

    const QString root = _context.platform().tools.helper_project_root;
    const QString compiler_name = QString::fromLatin1(ms::HELPER_COMPILER);
    const QString compiler = platform::find_executable(compiler_name);
    const QStringList sources = ms::helper_source_files(root);
    const bool sources_present =
        std::all_of(sources.begin(), sources.end(), [](const QString &s) { return QFileInfo(s).isFile(); });
    if (compiler.isEmpty() || !sources_present)
        throw RecorderError(QStringLiteral(
            "시스템 소리 녹화 도구를 준비하지 못했습니다.\nXcode Command Line Tools가 필요합니다."));

    const QString output = ms::helper_build_output(root);
    // The folder of the output has to exist before the compiler writes into it.
    QDir().mkpath(QFileInfo(output).absolutePath());
    const QString build_failed = QStringLiteral("시스템 소리 녹화 도구 빌드에 실패했습니다.");
    platform::CapturedRun build;
    try {
        build = run(ms::helper_build_command(compiler, root, output), ms::HELPER_BUILD_TIMEOUT_MS);
    } catch (const platform::ProcessStartError &e) {
        throw RecorderError(
            with_detail(build_failed, e.system_description(), compiler_name + QStringLiteral(" 오류")));
    }
    // The compiler's own error text is shown when there is any, else its name followed by a
    // general word for error.
    if (build.exit_code != 0)
        throw RecorderError(
            with_detail(build_failed, trimmed_text(build.err), compiler_name + QStringLiteral(" 오류")));
    // rwxr-xr-x
    QFile::setPermissions(output, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return output;
}

// Launches the next segment: the sound helper first, then the log, then screencapture, which must
// survive a short wait to count as recording. On success the current paths are set for
// _finish_segment to collect; when screencapture ends within the wait, its files are deleted and
// the paths cleared.
void MacosSegmentBackend::_start_segment()
{
    const auto tool = _screencapture_path();
    if (!tool)
        throw RecorderError(QStringLiteral("macOS 기본 화면 녹화 명령을 찾을 수 없습니다."));
    if (!_segment_dir)
        throw RecorderError(QStringLiteral("녹화 영역 정보가 없습니다."));
    const RecordingRequest &request = _context.request();
    const RecordTarget &target = request.target;

    // Counts finished segments only: with two in the list the next is 3, and if that one fails and
    // is not appended, the next attempt is 3 again. Hence the removal of leftovers below.
    const int number = static_cast<int>(_video_segments.size()) + 1;
    const QString video = ms::video_segment_path(*_segment_dir, number);
    const QString audio = ms::system_audio_segment_path(*_segment_dir, number);
    const QStringList command =
        ms::screencapture_command({*tool, target.left, target.top, target.width, target.height,
                                   request.mouse_visible, request.microphone, video});

    // The helper's own failures go to the caller as they are; only a file or
    // process that can't be created ends here.
    const auto fail_to_launch = [this](const QString &description) {
        // The helper may already be running when screencapture fails to launch, and would
        // otherwise go on recording sound without a picture.
        _stop_system_audio_helper();
        _context.close_log();
        throw RecorderError(segment_start_failed() + QLatin1Char('\n') + description);
    };
    // A file left under this number must not pass for the new movie below.
    QFile::remove(video);
    // The start time noted for an earlier movie of this number must not be paired with the new
    // one.
    QFile::remove(ms::host_start_path(video));
    try {
        // The helper's start includes a wait of its own. Running it before screencapture keeps
        // that wait out of the movie, and if it fails there is no screen capture to undo.
        if (_context.request().system_audio)
            _start_system_audio_helper(audio);
        _context.open_log();
        platform::ChildOptions options;
        // screencapture is ended by an interrupt, so unlike the sound helper it needs no input
        // pipe.
        options.stdin_pipe = false;
        options.output_file = _context.log_path().value_or(QString());
        options.new_session = true;
        auto child = std::make_unique<platform::ChildProcess>();
        child->start(command.first(), command.mid(1), options);
        // Stored only once started, so the state queries never see a child that failed to launch.
        _process = std::move(child);
    } catch (const platform::ProcessStartError &e) {
        fail_to_launch(e.system_description());
    } catch (const RecorderError &) {
        throw;
    } catch (const platform::ProcessTimeoutError &) {
        throw;
    } catch (const Error &e) {
        // SegmentFileError arrives here, when the helper's log cannot be opened; its message holds
        // the path and the system's reason.
        fail_to_launch(e.message());
    }

    const double launched = platform::host_clock_seconds();
    _current_video_segment = video;
    _current_system_audio_segment =
        _context.request().system_audio ? std::optional<QString>(audio) : std::nullopt;
    // While waiting, note when the movie appears: its first frame on the host
    // clock, as near as can be seen from outside (else the launch).
    std::optional<double> movie_appeared;
    const QDeadlineTimer start_wait(ms::SCREENCAPTURE_START_WAIT_MS);
    bool ended = false;
    // Waits in slices of at most 10 ms, looking for the movie file between them, so its appearance
    // is noted to within about one slice. With 4 ms left the slice is 4 ms, which keeps the wait
    // inside the deadline.
    while (!ended && !start_wait.hasExpired()) {
        if (!movie_appeared && QFileInfo::exists(video))
            movie_appeared = platform::host_clock_seconds();
        ended = _process->wait(int(std::min<qint64>(start_wait.remainingTime(), 10)));
    }
    if (!ended) {
        // If the launch was at 100.0 s and the file was first seen at 100.3 s, 100.3 is written;
        // if no file was seen during the wait, 100.0 is.
        ms::write_host_start(video, movie_appeared.value_or(launched));
        _mark();
        return; // recording
    }

    // Ending within the wait is a failed start whatever the exit code, since a capture should run
    // until it is interrupted. The tail is read before the cleanup and becomes the detail of the
    // error.
    _context.close_log();
    const QString tail = _context.log_tail();
    _process.reset();
    _stop_system_audio_helper();
    QFile::remove(video);
    if (_current_system_audio_segment)
        QFile::remove(*_current_system_audio_segment);
    _current_video_segment.reset();
    _current_system_audio_segment.reset();
    throw RecorderError(with_detail(segment_start_failed(), tail, check_screen_permission()));
}

// Starts the helper writing to `audio_path` and returns once it has outlived its start wait. If it
// ends sooner, the sound file is deleted and the error carries the end of its log, or a general
// text when the log is empty.
void MacosSegmentBackend::_start_system_audio_helper(const QString &audio_path)
{
    const QString helper = _ensure_system_audio_helper();
    const QString log = ms::helper_log_path(audio_path);
    _close_system_audio_log();
    // Truncating drops text left from an earlier attempt under the same number, so it cannot
    // appear in this attempt's error.
    auto handle = std::make_unique<QFile>(log);
    if (!handle->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw SegmentFileError(log + QLatin1Char('\n') + handle->errorString());
    _system_audio_log_handle = std::move(handle);

    const QString start_failed = QStringLiteral("시스템 소리 녹화를 시작하지 못했습니다.");
    platform::ChildOptions options;
    // _stop_system_audio_helper asks the helper to end by writing to this pipe.
    options.stdin_pipe = true;
    options.output_file = log;
    options.new_session = true;
    auto child = std::make_unique<platform::ChildProcess>();
    try {
        child->start(helper, {audio_path}, options);
    } catch (const platform::ProcessStartError &e) {
        _close_system_audio_log();
        throw RecorderError(start_failed + QLatin1Char('\n') + e.system_description());
    }
    _system_audio_process = std::move(child);
    // The helper prints "READY" once capturing; it is judged by still running.
    if (!_system_audio_process->wait(ms::HELPER_START_WAIT_MS))
        return;

    _close_system_audio_log();
    const QString tail = read_text_tail(log);
    _system_audio_process.reset();
    QFile::remove(audio_path);
    throw RecorderError(with_detail(
        start_failed +
            QStringLiteral(
                "\n시스템 설정 > 개인정보 보호 및 보안 > 화면 및 시스템 오디오 기록 권한을 확인해주세요."),
        tail, QStringLiteral("ScreenCaptureKit helper 오류")));
}

// Ends both children, then judges the files they left. A segment enters the lists only when
// nothing here has thrown. Failures are reported in a fixed order: a recorder that would not end,
// then an unusable movie, then a helper that would not end.
void MacosSegmentBackend::_finish_segment()
{
    // Stays true when there is no child, so the missing movie is then what gets reported.
    bool recorder_ended = true;
    if (_process) {
        // The interrupt makes screencapture finish its movie.
        const bool finished = _process->interrupt() && _process->wait(ms::SCREENCAPTURE_INTERRUPT_WAIT_MS);
        if (!finished)
            recorder_ended = terminate_then_kill(*_process, ms::SCREENCAPTURE_TERMINATE_WAIT_MS,
                                                 ms::SCREENCAPTURE_KILL_WAIT_MS);
        _process.reset();
        _context.close_log();
    }

    // The helper's failure is held back so that the current paths are still taken and the movie is
    // still checked before anything is thrown.
    std::exception_ptr helper_failure;
    if (_context.request().system_audio) {
        try {
            _stop_system_audio_helper();
        } catch (...) {
            helper_failure = std::current_exception();
        }
    }
    // Taking the paths out of the members before any throw keeps a later call from counting the
    // same segment again.
    const std::optional<QString> video = std::exchange(_current_video_segment, std::nullopt);
    std::optional<QString> audio = std::exchange(_current_system_audio_segment, std::nullopt);
    if (!recorder_ended)
        throw Error(QStringLiteral("macOS 화면 녹화 프로세스가 제한 시간 안에 끝나지 않았습니다."));

    std::optional<QString> video_failure;
    // No path at all is treated like a file below the minimum size; only the latter leaves
    // something to delete.
    if (!video || !ms::is_usable_file(*video, ms::MIN_VIDEO_BYTES)) {
        const QString tail = _context.log_tail();
        if (video)
            QFile::remove(*video);
        video_failure = with_detail(QStringLiteral("macOS 녹화 구간을 저장하지 못했습니다."), tail,
                                    check_screen_permission());
    }
    if (_context.request().system_audio &&
        (!audio || !ms::is_usable_file(*audio, ms::MIN_SYSTEM_AUDIO_BYTES))) {
        // No usable system audio: the segment goes on without it.
        if (audio)
            QFile::remove(*audio);
        // Without usable sound the helper's failure no longer matters, so it is dropped too and
        // the picture is kept.
        audio.reset();
        helper_failure = nullptr;
    }
    if (video_failure)
        throw RecorderError(*video_failure);
    if (helper_failure)
        std::rethrow_exception(helper_failure);

    _video_segments.append(*video);
    _last_stretch_seconds = _context.media_seconds(*video);
    // A segment without sound still adds an empty entry. If only the second of three lacks it, the
    // list is first, empty, third, and each sound stays at its picture's index.
    _system_audio_segments.append(_context.request().system_audio ? audio : std::nullopt);
}

// Asks the helper to stop, using force if it does not, and throws only after its pipe and log are
// closed. Without a helper it just closes the log, so it may be called when none was started.
void MacosSegmentBackend::_stop_system_audio_helper()
{
    // Moved out of the member first, so even if stopping fails the backend no longer holds a
    // helper.
    std::unique_ptr<platform::ChildProcess> child = std::move(_system_audio_process);
    if (!child) {
        _close_system_audio_log();
        return;
    }
    // A helper that has already exited needs no request and passes straight to the wait. If the
    // request cannot be written, the wait is skipped and termination begins at once.
    bool asked = true;
    if (child->running())
        asked = child->write_stdin("STOP\n");
    bool ended = asked && child->wait(ms::HELPER_STOP_WAIT_MS);
    if (!ended)
        ended = terminate_then_kill(*child, ms::HELPER_TERMINATE_WAIT_MS, ms::HELPER_KILL_WAIT_MS);
    child->close_stdin();
    _close_system_audio_log();
    if (!ended)
        throw Error(QStringLiteral("시스템 소리 녹화 도구가 제한 시간 안에 끝나지 않았습니다."));
}

void MacosSegmentBackend::_close_system_audio_log()
{
    if (_system_audio_log_handle)
        _system_audio_log_handle->close();
    _system_audio_log_handle.reset();
}

void MacosSegmentBackend::finish()
{
    _last_stretch_seconds.reset();
    // A paused recording has already ended its last segment, so only the join remains.
    if (!_paused)
        _finish_segment();
    // Cleared before the join: no child runs now, so in_progress reports false even if joining
    // throws.
    _paused = false;
    _join_segments();
}

void MacosSegmentBackend::_join_segments()
{
    const auto ffmpeg = _context.ffmpeg_path();
    if (!ffmpeg)
        throw RecorderError(QStringLiteral("녹화 파일을 MP4로 변환할 FFmpeg를 찾지 못했습니다."));
    if (_video_segments.isEmpty())
        throw RecorderError(QStringLiteral("저장할 녹화 구간이 없습니다."));
    if (!_segment_dir || !QFileInfo(*_segment_dir).isDir())
        throw RecorderError(QStringLiteral("임시 녹화 폴더가 없습니다."));

    QList<MovieSegment> segments;
    // value(i) yields an empty entry for an index past the end, so a missing sound means a silent
    // segment here, not an invalid access.
    for (qsizetype i = 0; i < _video_segments.size(); ++i)
        segments.append({_video_segments.at(i), _system_audio_segments.value(i)});
    // Emptied first so that a join that throws leaves no earlier result for describe to show.
    _prepared_segments.clear();
    _prepared_segments = join_segments(*ffmpeg, _context.ffprobe_path(), *_segment_dir, segments,
                                       _context.request().microphone, *_context.partial_output_path());
    _context.validate_partial_output();
}

bool MacosSegmentBackend::in_progress() const
{
    // Between segments no child runs, but the recording is not over.
    return (_process && _process->running()) || _paused;
}

// True when screencapture has exited without being asked to. Pausing and finishing drop the child,
// so a segment ended on purpose does not count.
bool MacosSegmentBackend::capture_ended() const
{
    return _process && !_paused && !_process->running();
}

// Names the segment folder as long as it holds anything, be it movies, sounds or just logs.
QStringList MacosSegmentBackend::kept_media() const
{
    if (_segment_dir && QFileInfo(*_segment_dir).isDir() && !QDir(*_segment_dir).isEmpty())
        return {*_segment_dir};
    return {};
}

void MacosSegmentBackend::remove_files(bool completed)
{
    // After a failed start the folder stays with the logs of what failed
    // (the system audio helper's among them).
    if (completed && _segment_dir && QFileInfo(*_segment_dir).isDir())
        QDir(*_segment_dir).removeRecursively();
}

void MacosSegmentBackend::describe(RecorderView &view) const
{
    view.paused = _paused;
    view.segment_dir = _segment_dir;
    view.has_capture_child = _process != nullptr;
    view.capture_running = _process && _process->running();
    // 0 stands for no capture child, as between segments.
    view.capture_pid = _process ? _process->pid() : 0;
    view.system_audio_helper_running = _system_audio_process && _system_audio_process->running();
    view.video_segments = _video_segments;
    view.system_audio_segments = _system_audio_segments;
    view.prepared_segments = _prepared_segments;
}

// Marks the recording with what its join needs and with the current children. Called for each
// segment once its children run, because every segment has new ones; the helper's pointer is null
// without system sound.
void MacosSegmentBackend::_mark()
{
    RecordingLockInfo info;
    info.join_list = _context.hidden_name(QStringLiteral(".recording.concat.txt"));
    if (_segment_dir)
        info.segment_dir = *_segment_dir;
    info.microphone = _context.request().microphone;
    _context.mark(std::move(info), {_process.get(), _system_audio_process.get()});
}

} // namespace tkl
