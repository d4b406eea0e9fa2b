// The FFmpeg back end of the recording engine (Windows and Linux).
//
// Each recorded stretch is one FFmpeg process writing its own hidden
// transport stream: pause ends the process, resume starts the next. Stop ends
// the last one and copies the stretches, joined by the concat demuxer, into
// the MP4. So the file holds only recorded time: a suspended x11grab or
// gdigrab would come back with the paused time as a frozen picture.

#include "recorder/ffmpeg_commands.h"
#include "recorder/recorder.h"
#include "recorder/segment_join.h"

#include <QFileInfo>
#include <QSaveFile>

namespace tkl
{
namespace
{

const QString &no_recording()
{
    static const QString text = QStringLiteral("실행 중인 녹화가 없습니다.");
    return text;
}

[[noreturn]] void throw_quit_timeout()
{
    throw Error(QStringLiteral("FFmpeg가 제한 시간 안에 끝나지 않아 강제로 종료했습니다."));
}

} // namespace

void Recorder::_start_ffmpeg_capture(const QString &stream_path, bool first_stretch)
{
    const auto ffmpeg = ffmpeg_path();
    if (!ffmpeg)
        throw RecorderError(QStringLiteral("FFmpeg를 찾을 수 없습니다."));
    if (!_target || !temp_path)
        throw RecorderError(QStringLiteral("녹화 준비 정보가 없습니다."));
    const QStringList command =
        ffmpeg_commands::capture_command(*ffmpeg, _platform, *_target, _fps, _mouse_visible, stream_path,
                                         _x11_window, platform::ScreenScales::from_application());

    _open_log();
    platform::ChildOptions options;
    options.stdin_pipe = true;
    options.output_file = log_path.value_or(QString());
    auto child = std::make_unique<platform::ChildProcess>();
    try {
        child->start(command.first(), command.mid(1), options);
    } catch (const platform::ProcessStartError &e) {
        _close_log();
        throw RecorderError(QStringLiteral("FFmpeg 실행에 실패했습니다.\n") + e.system_description());
    }
    process = std::move(child);
    if (!process->wait(START_WAIT_MS))
        return; // still capturing

    _close_log();
    const QString tail = _read_log_tail(log_path);
    if (first_stretch) {
        _cleanup_failed_files();
    } else {
        // The stretches recorded before stay for stop to save.
        QFile::remove(stream_path);
        _stream_parts.removeAll(stream_path);
    }
    throw RecorderError(QStringLiteral("녹화를 시작하지 못했습니다.\n\n") +
                        (tail.isEmpty() ? QStringLiteral("FFmpeg가 시작 직후 종료되었습니다.") : tail));
}

bool Recorder::_end_ffmpeg_stretch()
{
    // "q" lets FFmpeg finish the stream; a write fails when it has already
    // ended and closed its input.
    const bool quit = process->write_stdin("q\n") && process->wait(QUIT_WAIT_MS);
    const bool ended = quit || process->terminate_or_kill(TERMINATE_WAIT_MS, KILL_WAIT_MS);
    _close_log();
    return ended;
}

void Recorder::_pause_ffmpeg()
{
    if (paused)
        return;
    if (!process || !process->running())
        throw RecorderError(no_recording());
    const bool ended = _end_ffmpeg_stretch();
    paused = true;
    if (!ended)
        throw_quit_timeout();
}

void Recorder::_resume_ffmpeg()
{
    if (!paused)
        return;
    if (!process)
        throw RecorderError(no_recording());
    const QString part = _hidden_name(QStringLiteral(".recording.%1.ts").arg(_stream_parts.size() + 1));
    _stream_parts << part;
    _start_ffmpeg_capture(part, false);
    paused = false;
}

QString Recorder::_stop_ffmpeg()
{
    if (!process)
        throw RecorderError(no_recording());
    // While paused the last stretch has already ended.
    const bool ended = paused || _end_ffmpeg_stretch();
    process.reset();
    paused = false;
    _close_log();
    if (!ended)
        throw_quit_timeout();
    _finalize_ffmpeg_mp4();
    _validate_mp4();
    _cleanup_success_files();
    return *output_path;
}

void Recorder::_finalize_ffmpeg_mp4()
{
    const auto ffmpeg = ffmpeg_path();
    const auto list_path = _concat_list_path();
    if (!ffmpeg || !temp_path || !output_path || !list_path)
        throw RecorderError(QStringLiteral("MP4 저장 준비에 실패했습니다."));

    // A stretch whose FFmpeg wrote nothing has nothing to join.
    QStringList streams;
    for (const QString &part : std::as_const(_stream_parts)) {
        if (QFileInfo(part).size() > 0)
            streams << part;
    }
    QStringList command;
    if (streams.size() <= 1) {
        command = ffmpeg_commands::rewrap_command(*ffmpeg, streams.value(0, *temp_path), *output_path);
    } else {
        QSaveFile list(*list_path);
        if (!list.open(QIODevice::WriteOnly) || list.write(segment_join::concat_list_text(streams)) < 0 ||
            !list.commit())
            throw RecorderError(QStringLiteral("MP4 저장 준비에 실패했습니다."));
        command = ffmpeg_commands::join_rewrap_command(*ffmpeg, *list_path, *output_path);
    }
    const auto run = platform::run_and_capture(command.first(), command.mid(1), REWRAP_TIMEOUT_MS);
    if (run.exit_code != 0) {
        const QString err = QString::fromUtf8(run.err).trimmed();
        throw RecorderError(QStringLiteral("MP4 변환에 실패했습니다.\n\n") +
                            (err.isEmpty() ? QStringLiteral("FFmpeg 오류") : err));
    }
}

} // namespace tkl
