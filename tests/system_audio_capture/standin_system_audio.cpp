// A stand-in for tkl_system_audio on machines without ScreenCaptureKit: the
// program's real logic over a capture that has FFmpeg write a 440 Hz tone as
// AAC into the output file in real time.
//
// TKL_STANDIN_HELPER_FAIL=<text>: the capture refuses to start with <text>.
// TKL_STANDIN_HELPER_SILENT=<names>: for these output file names (comma-
// separated, "*" for all) no audio sample ever arrives.
// The first sample's host time is the moment the tone starts, plus
// TKL_STANDIN_HELPER_HOST_OFFSET seconds when set (a known offset).
// TKL_STANDIN_HELPER_SECOND_TONE_AT=<s>: the tone changes to 660 Hz after <s>
// seconds of the file.

#include "platform/host_clock.h"
#include "system_audio_capture/helper_program.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <iostream>

namespace sa = tkl::sysaudio;

namespace
{

// One FFmpeg process plays both the capture and the writer. The setup calls just store the path
// and the settings; start_capture launches the process with them and reports a single sample, and
// finish_writing or cancel_writing ends it. FFmpeg writes the file itself, so the input, session
// and append calls have nothing to do.
class FfmpegToneFrameworks final : public sa::CaptureFrameworks
{
public:
    void set_events(sa::CaptureEvents &events) override { _events = &events; }

    std::optional<std::string> load_shareable_content() override
    {
        const QByteArray fail = qgetenv("TKL_STANDIN_HELPER_FAIL");
        // A variable that is set but empty counts as unset.
        if (!fail.isEmpty())
            return fail.toStdString();
        return std::nullopt;
    }
    std::size_t display_count() override { return 1; }
    void configure_stream(const sa::StreamSettings &) override {}
    std::optional<std::string> create_writer(const std::string &path) override
    {
        // Needed by three later steps: the check for silent names, FFmpeg's output argument and
        // the removal on cancel.
        _path = QString::fromStdString(path);
        return std::nullopt;
    }
    void create_input(const sa::AudioSettings &settings) override { _settings = settings; }
    bool can_add_input() override { return true; }
    void add_input() override {}
    bool start_writing() override { return true; }
    std::optional<std::string> writer_error() override { return std::nullopt; }
    void create_stream() override {}
    std::optional<std::string> add_stream_output() override { return std::nullopt; }

    std::optional<std::string> start_capture() override
    {
        // Reports success without a process or a sample. A later cancel_writing then finds nothing
        // to kill.
        if (silent())
            return std::nullopt;
        _ffmpeg.setProcessChannelMode(QProcess::ForwardedChannels);
        // The tone must not outlive the helper when it is killed.
        _ffmpeg.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        const QString rate = QString::number(_settings.sample_rate);
        const QString second_tone_at = qEnvironmentVariable("TKL_STANDIN_HELPER_SECOND_TONE_AT");
        // The sine source has one fixed pitch, so a change needs an expression: with 2.5, t below
        // 2.5 picks 440 and later times pick 660. The commas inside it are escaped because a bare
        // comma separates filters.
        const QString tone = second_tone_at.isEmpty()
                                 ? QStringLiteral("sine=frequency=440:sample_rate=%1").arg(rate)
                                 : QStringLiteral("aevalsrc=sin(2*PI*t*if(lt(t\\,%1)\\,440\\,660)):s=%2")
                                       .arg(second_tone_at, rate);
        // "-re" paces the tone to real time, so the file grows like a live recording, and "-t 300"
        // ends it after five minutes. Standard input stays a pipe, which finish_writing uses.
        _ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner",
                                                 "-loglevel",
                                                 "error",
                                                 "-nostats",
                                                 "-re",
                                                 "-f",
                                                 "lavfi",
                                                 "-i",
                                                 tone,
                                                 "-t",
                                                 "300",
                                                 "-ac",
                                                 QString::number(_settings.channels),
                                                 "-c:a",
                                                 "aac",
                                                 "-b:a",
                                                 QString::number(_settings.bit_rate),
                                                 "-f",
                                                 "ipod",
                                                 "-y",
                                                 _path});
        // Covers the launch alone, for example a missing ffmpeg; arguments that FFmpeg rejects
        // later do not show up here.
        if (!_ffmpeg.waitForStarted(10000))
            return _ffmpeg.errorString().toStdString();
        // Must be set before the sample is reported, because the recorder may ask for its time
        // during that call. An unset offset converts to 0; with an offset of 2.5, a clock at 100.0
        // gives 102.5.
        _first_sample_seconds = tkl::platform::host_clock_seconds() +
                                qEnvironmentVariable("TKL_STANDIN_HELPER_HOST_OFFSET").toDouble();
        // `this` is just a non-null token for the sample; the methods here ignore it.
        _events->on_sample_buffer(sa::AUDIO_OUTPUT_TYPE, true, true, this);
        return std::nullopt;
    }
    void stop_capture() override {}

    void cancel_writing() override
    {
        if (_ffmpeg.state() != QProcess::NotRunning) {
            _ffmpeg.kill();
            // Wait for the end before removing the file, or FFmpeg could still create it
            // afterwards.
            _ffmpeg.waitForFinished(10000);
        }
        QFile::remove(_path);
    }
    void finish_writing() override
    {
        // "q" asks FFmpeg to end normally and write the index an M4A file needs to be playable; a
        // kill would leave it out.
        _ffmpeg.write("q\n");
        _ffmpeg.waitForBytesWritten(5000);
        if (!_ffmpeg.waitForFinished(30000))
            _ffmpeg.kill();
    }

    void run_on_sample_queue(const std::function<void()> &block) override { block(); }
    void start_session_at(sa::SampleRef) override {}
    std::optional<double> presentation_seconds(sa::SampleRef) override { return _first_sample_seconds; }
    bool input_ready_for_more_data() override { return true; }
    void append(sa::SampleRef) override {}
    void mark_input_finished() override {}

private:
    bool silent() const
    {
        const QString names = qEnvironmentVariable("TKL_STANDIN_HELPER_SILENT");
        // Compares whole file names without their folder. "a.m4a,b.m4a" matches /tmp/b.m4a, but a
        // space after the comma would become part of the name.
        return names == "*" || names.split(',').contains(QFileInfo(_path).fileName());
    }

    sa::CaptureEvents *_events = nullptr;
    sa::AudioSettings _settings{};
    QString _path;
    QProcess _ffmpeg;
    double _first_sample_seconds = 0;
};

} // namespace

int main(int argc, char **argv)
{
    sa::StopRequests stops;
    QCoreApplication app(argc, argv);
    // Created after the application object, and so destroyed before it, because it holds a
    // QProcess.
    FfmpegToneFrameworks frameworks;
    // Drops the program name; without arguments the list is empty.
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The stop wait watches the input descriptor itself together with the stop requests, instead
    // of reading a line from std::cin.
    return sa::run_system_audio_helper(args, frameworks, {std::cin, std::cout, std::cerr},
                                       [&stops] { return stops.wait(STDIN_FILENO); });
}
