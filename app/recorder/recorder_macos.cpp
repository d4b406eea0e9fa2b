// The macOS segment back end of the recording engine ("macos_screencapture").
//
// The system's screencapture records one movie per stretch between pauses,
// with the microphone when asked; tkl_system_audio records the system audio
// beside each segment. Stop prepares every segment as H.264 MP4 with its sound
// and joins the prepared files with FFmpeg's concat demuxer.

#include "platform/executables.h"
#include "platform/host_clock.h"
#include "recorder/macos_segments.h"
#include "recorder/recorder.h"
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
    return QString::fromUtf8(bytes).trimmed();
}

// After a polite request that went unanswered: terminate, then kill. False
// when the child has not ended even after the kill.
bool terminate_then_kill(platform::ChildProcess &child, int terminate_wait_ms, int kill_wait_ms)
{
    child.terminate();
    if (child.wait(terminate_wait_ms))
        return true;
    child.kill();
    return child.wait(kill_wait_ms);
}

// The first entry of `command` is the program and the rest are its arguments, so the list must not
// be empty. A non-zero exit code comes back in the result for the caller to check.
platform::CapturedRun run(const QStringList &command, int timeout_ms, const QString &working_dir = {})
{
    return platform::run_and_capture(command.first(), command.mid(1), timeout_ms, {}, working_dir);
}

} // namespace

// Holds no state of its own: the engine passed to each call keeps the child processes, logs and
// segment lists.
class MacosSegmentBackend : public RecorderBackend
{
public:
    QString name() const override { return QStringLiteral("macos_screencapture"); }
    void start(Recorder &engine) override { engine._start_macos(); }
    void pause(Recorder &engine) override { engine._pause_macos(); }
    void resume(Recorder &engine) override { engine._resume_macos(); }
    void finish(Recorder &engine) override { engine._stop_macos(); }
};

std::unique_ptr<RecorderBackend> make_macos_segment_backend()
{
    return std::make_unique<MacosSegmentBackend>();
}

// Resets what an earlier recording left in the engine before the first segment starts. The segment
// folder has to exist first, because the movies, the sound files and the helper's logs get their
// paths from it.
void Recorder::_start_macos()
{
    _temp_path.reset();
    _stream_parts.clear();
    _segment_dir = _hidden_name(QStringLiteral("_segments"));
    if (!QDir().mkpath(*_segment_dir))
        throw RecorderError(segment_start_failed() + QLatin1Char('\n') + *_segment_dir);
    _video_segments.clear();
    _system_audio_segments.clear();
    _prepared_segments.clear();
    // A missing helper is built here, before any capture, so a long or failing build costs no
    // recorded time. The start of each helper asks for the path again and then normally finds the
    // built file.
    if (_system_audio)
        _ensure_system_audio_helper();
    _start_macos_segment();
}

// A pause ends the segment and its processes instead of suspending them; the next resume records
// into a new movie.
void Recorder::_pause_macos()
{
    if (_paused)
        return;
    try {
        _finish_macos_segment();
    } catch (...) {
        // No segment runs any more either way: the recording goes on as
        // paused, so resume starts the next segment and stop joins the
        // finished ones.
        _paused = true;
        throw;
    }
    _paused = true;
}

void Recorder::_resume_macos()
{
    if (!_paused)
        return;
    // The paused state is left only after the segment runs. When the start throws, the recording
    // stays paused: resume can be tried again, and stop still joins the finished segments.
    _start_macos_segment();
    _paused = false;
}

std::optional<QString> Recorder::_mac_screencapture_path()
{
    const QString found = ms::first_regular_file(
        ms::screencapture_candidates(platform::find_executable(QStringLiteral("screencapture"))));
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

QString Recorder::_runtime_root() const
{
    return _platform.tools.helper_runtime_root;
}

std::optional<QString> Recorder::_system_audio_helper_path() const
{
    const QString found =
        ms::first_executable(ms::helper_candidates(_runtime_root(), _platform.tools.helper_project_root));
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

// Returns the helper found among the candidates, or else compiles it from the sources under the
// project root. A compiler that can't be launched and one that exits with an error both become a
// RecorderError, with the system's description or the compiler's error output as detail. Other
// exceptions from the run pass through unchanged.
QString Recorder::_ensure_system_audio_helper()
{
    if (const auto helper = _system_audio_helper_path())
        return *helper;

    const QString root = _platform.tools.helper_project_root;
    const QString compiler_name = QString::fromLatin1(ms::HELPER_COMPILER);
    const QString compiler = platform::find_executable(compiler_name);
    const QStringList sources = ms::helper_source_files(root);
    const bool sources_present =
        std::all_of(sources.begin(), sources.end(), [](const QString &s) { return QFileInfo(s).isFile(); });
    if (compiler.isEmpty() || !sources_present)
        throw RecorderError(QStringLiteral(
            "시스템 소리 녹화 도구를 준비하지 못했습니다.\nXcode Command Line Tools가 필요합니다."));

    const QString output = ms::helper_build_output(root);
    // The folder must exist before the compiler writes its output there.
    QDir().mkpath(QFileInfo(output).absolutePath());
    const QString build_failed = QStringLiteral("시스템 소리 녹화 도구 빌드에 실패했습니다.");
    platform::CapturedRun build;
    try {
        build = run(ms::helper_build_command(compiler, root, output), ms::HELPER_BUILD_TIMEOUT_MS);
    } catch (const platform::ProcessStartError &e) {
        throw RecorderError(
            with_detail(build_failed, e.system_description(), compiler_name + QStringLiteral(" 오류")));
    }
    if (build.exit_code != 0)
        throw RecorderError(
            with_detail(build_failed, trimmed_text(build.err), compiler_name + QStringLiteral(" 오류")));
    // rwxr-xr-x
    QFile::setPermissions(output, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return output;
}

// Launches the helper, when system audio is wanted, and then screencapture, and counts the segment
// as started if screencapture is still running after the start wait. The segment joins the lists
// only when _finish_macos_segment accepts it.
void Recorder::_start_macos_segment()
{
    const auto tool = _mac_screencapture_path();
    if (!tool)
        throw RecorderError(QStringLiteral("macOS 기본 화면 녹화 명령을 찾을 수 없습니다."));
    if (!_segment_dir || !_target)
        throw RecorderError(QStringLiteral("녹화 영역 정보가 없습니다."));

    // Numbers count the accepted segments: after two of them the next is 3. If that one fails, the
    // lists don't grow and the next try is 3 again, so files of the failed try can already lie
    // under its name.
    const int number = static_cast<int>(_video_segments.size()) + 1;
    const QString video = ms::video_segment_path(*_segment_dir, number);
    const QString audio = ms::system_audio_segment_path(*_segment_dir, number);
    const QStringList command =
        ms::screencapture_command({*tool, _target->left, _target->top, _target->width, _target->height,
                                   _mouse_visible, _microphone, video});

    // The helper's own failures go to the caller as they are; only a file or
    // process that can't be created ends here.
    const auto fail_to_launch = [this](const QString &description) {
        // The helper may already be running when screencapture fails to launch, and must not go on
        // recording without it.
        _stop_system_audio_helper();
        _close_log();
        throw RecorderError(segment_start_failed() + QLatin1Char('\n') + description);
    };
    // A file left under this number must not pass for the new movie below.
    QFile::remove(video);
    QFile::remove(ms::host_start_path(video));
    try {
        // The helper goes first: it has survived its own start wait before the screen capture
        // begins, and a helper that fails ends the start before screencapture is launched.
        if (_system_audio)
            _start_system_audio_helper(audio);
        _open_log();
        platform::ChildOptions options;
        options.stdin_pipe = false;
        options.output_file = _log_path.value_or(QString());
        options.new_session = true;
        auto child = std::make_unique<platform::ChildProcess>();
        child->start(command.first(), command.mid(1), options);
        // Handed over only after a successful launch; when start throws, _process keeps its former
        // value.
        _process = std::move(child);
    } catch (const platform::ProcessStartError &e) {
        fail_to_launch(e.system_description());
    } catch (const RecorderError &) {
        // Handlers are tried in order, so this one and the next must stay above the general Error
        // handler, which would put the launch failure text in front of the helper's own message.
        throw;
    } catch (const platform::ProcessTimeoutError &) {
        throw;
    } catch (const Error &e) {
        // Takes, among others, the SegmentFileError thrown when the helper's log can't be opened.
        fail_to_launch(e.message());
    }

    const double launched = platform::host_clock_seconds();
    _current_video_segment = video;
    _current_system_audio_segment = _system_audio ? std::optional<QString>(audio) : std::nullopt;
    // While waiting, note when the movie appears: its first frame on the host
    // clock, as near as can be seen from outside (else the launch).
    std::optional<double> movie_appeared;
    // The loop runs for the whole wait even after the movie has appeared, because success means
    // that the process outlived it. Each turn sleeps at most 10 ms, or less near the end: with 4
    // ms left it waits 4.
    const QDeadlineTimer start_wait(ms::SCREENCAPTURE_START_WAIT_MS);
    bool ended = false;
    while (!ended && !start_wait.hasExpired()) {
        if (!movie_appeared && QFileInfo::exists(video))
            movie_appeared = platform::host_clock_seconds();
        ended = _process->wait(int(std::min<qint64>(start_wait.remainingTime(), 10)));
    }
    if (!ended) {
        // With a launch at 100.00 s and the file first seen at 100.35 s, 100.35 is stored; if no
        // file was seen during the wait, 100.00 is.
        ms::write_host_start(video, movie_appeared.value_or(launched));
        _mark_recording();
        return; // recording
    }

    // From here the start is undone: processes ended, this segment's movie and sound removed,
    // current names cleared. The lists of finished segments stay untouched, so a failed resume
    // loses nothing recorded before.
    _close_log();
    const QString tail = _read_log_tail(_log_path);
    _process.reset();
    _stop_system_audio_helper();
    QFile::remove(video);
    if (_current_system_audio_segment)
        QFile::remove(*_current_system_audio_segment);
    _current_video_segment.reset();
    _current_system_audio_segment.reset();
    throw RecorderError(with_detail(segment_start_failed(), tail, check_screen_permission()));
}

void Recorder::_start_system_audio_helper(const QString &audio_path)
{
    const QString helper = _ensure_system_audio_helper();
    const QString log = ms::helper_log_path(audio_path);
    // Each segment's helper has its own log, named after its sound file, so the handle of the
    // previous one is let go first.
    _close_system_audio_log();
    auto handle = std::make_unique<QFile>(log);
    if (!handle->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw SegmentFileError(log + QLatin1Char('\n') + handle->errorString());
    _system_audio_log_handle = std::move(handle);

    const QString start_failed = QStringLiteral("시스템 소리 녹화를 시작하지 못했습니다.");
    platform::ChildOptions options;
    // The pipe is how _stop_system_audio_helper later asks for the end, by writing STOP.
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
    const QString tail = _read_log_tail(log);
    // With the member empty, a later _stop_system_audio_helper finds no child to ask or wait for.
    _system_audio_process.reset();
    QFile::remove(audio_path);
    throw RecorderError(with_detail(
        start_failed +
            QStringLiteral(
                "\n시스템 설정 > 개인정보 보호 및 보안 > 화면 및 시스템 오디오 기록 권한을 확인해주세요."),
        tail, QStringLiteral("ScreenCaptureKit helper 오류")));
}

// Ends both processes first, then clears the current names, and only then judges the files and
// throws. Whatever is thrown after that, the engine no longer holds this segment as running, which
// _pause_macos relies on when it marks the recording paused after a failure.
void Recorder::_finish_macos_segment()
{
    bool recorder_ended = true;
    if (_process) {
        // The interrupt makes screencapture finish its movie.
        const bool finished = _process->interrupt() && _process->wait(ms::SCREENCAPTURE_INTERRUPT_WAIT_MS);
        // Ending by force is not a failure in itself: the size check of the movie below decides
        // whether the segment counts. Only a child that outlasts the kill wait makes this false.
        if (!finished)
            recorder_ended = terminate_then_kill(*_process, ms::SCREENCAPTURE_TERMINATE_WAIT_MS,
                                                 ms::SCREENCAPTURE_KILL_WAIT_MS);
        _process.reset();
        _close_log();
    }

    // Held back so that the names are still cleared and the movie is still checked when the helper
    // could not be ended.
    std::exception_ptr helper_failure;
    if (_system_audio) {
        try {
            _stop_system_audio_helper();
        } catch (...) {
            helper_failure = std::current_exception();
        }
    }
    // Taking the names out of the members keeps a later call from judging or adding the same
    // segment twice.
    const std::optional<QString> video = std::exchange(_current_video_segment, std::nullopt);
    std::optional<QString> audio = std::exchange(_current_system_audio_segment, std::nullopt);
    if (!recorder_ended)
        throw Error(QStringLiteral("macOS 화면 녹화 프로세스가 제한 시간 안에 끝나지 않았습니다."));

    std::optional<QString> video_failure;
    // A missing movie and one that fails the minimum size check are treated alike. The message is
    // kept for later so that the sound file is checked first.
    if (!video || !ms::is_usable_file(*video, ms::MIN_VIDEO_BYTES)) {
        const QString tail = _read_log_tail(_log_path);
        if (video)
            QFile::remove(*video);
        video_failure = with_detail(QStringLiteral("macOS 녹화 구간을 저장하지 못했습니다."), tail,
                                    check_screen_permission());
    }
    if (_system_audio && (!audio || !ms::is_usable_file(*audio, ms::MIN_SYSTEM_AUDIO_BYTES))) {
        // No usable system audio: the segment goes on without it.
        if (audio)
            QFile::remove(*audio);
        audio.reset();
        // With the sound dropped, the helper's failure no longer matters and must not cost the
        // picture.
        helper_failure = nullptr;
    }
    // The movie's failure is reported ahead of the helper's, since without a movie there is no
    // segment.
    if (video_failure)
        throw RecorderError(*video_failure);
    if (helper_failure)
        std::rethrow_exception(helper_failure);

    // Reached only by a segment that passed every check, so the list names usable movies in
    // recording order.
    _video_segments.append(*video);
    _last_stretch_seconds = _media_seconds(*video);
    // Both lists must stay the same length, as the join pairs them by index. If the second of
    // three segments has no sound, the list is sound 1, empty, sound 3; leaving out the empty
    // entry would put sound 3 beside movie 2.
    _system_audio_segments.append(_system_audio ? audio : std::nullopt);
}

// Asks the helper to stop, waits, and falls back to force. The child is moved out of the member
// first, so the engine has let go of it even if this throws, and a second call merely closes the
// log.
void Recorder::_stop_system_audio_helper()
{
    std::unique_ptr<platform::ChildProcess> child = std::move(_system_audio_process);
    if (!child) {
        _close_system_audio_log();
        return;
    }
    // Stays true for a helper that has already ended: there is nobody to write to, and the wait
    // below just confirms the end. If the write to a running helper fails, the polite wait is
    // skipped and termination follows at once.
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

void Recorder::_close_system_audio_log()
{
    if (_system_audio_log_handle)
        _system_audio_log_handle->close();
    _system_audio_log_handle.reset();
}

void Recorder::_stop_macos()
{
    // While paused, the last segment has already been finished by the pause, and finishing again
    // would find no current movie and throw.
    if (!_paused)
        _finish_macos_segment();
    // Cleared before the join, so a join that fails does not leave the recording looking paused.
    _paused = false;
    _finalize_macos_segments();
}

// Checks what the join needs, pairs each movie with its sound, and has join_segments write the
// partial output, which is then validated. FFmpeg is required here, while a missing ffprobe is
// passed on as absent for the join to deal with.
void Recorder::_finalize_macos_segments()
{
    const auto ffmpeg = ffmpeg_path();
    if (!ffmpeg)
        throw RecorderError(QStringLiteral("녹화 파일을 MP4로 변환할 FFmpeg를 찾지 못했습니다."));
    // The list is empty when no segment was accepted, for example when the only one failed at a
    // pause and stop follows.
    if (!_output_path || _video_segments.isEmpty())
        throw RecorderError(QStringLiteral("저장할 녹화 구간이 없습니다."));
    if (!_segment_dir || !QFileInfo(*_segment_dir).isDir())
        throw RecorderError(QStringLiteral("임시 녹화 폴더가 없습니다."));

    QList<MovieSegment> segments;
    for (qsizetype i = 0; i < _video_segments.size(); ++i)
        segments.append({_video_segments.at(i), _system_audio_segments.value(i)});
    // Emptied first, so a join that throws leaves no prepared files of an earlier attempt listed.
    _prepared_segments.clear();
    _prepared_segments =
        join_segments(*ffmpeg, ffprobe_path(), *_segment_dir, segments, _microphone, *_partial_output_path());
    _validate_mp4();
}

} // namespace tkl
