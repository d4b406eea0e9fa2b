/*
 * Runs a PulseAudio server as a child process, feeds sound into its sinks through ffmpeg and
 * pacat, and measures recorded sound. The constructor publishes the server's address in this
 * process's environment, which is how the pactl, ffmpeg and pacat children find it. Setup steps
 * that fail throw std::runtime_error. A test would typically play a tone, record it elsewhere,
 * then pass the result of decoded_sound to goertzel_power to see whether that frequency is
 * present.
 */
#include "support/pulse_server.h"

#include "support/commands.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace tkl::test
{
namespace
{

[[noreturn]] void fail(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}

// Asks the process to quit and kills it if it is still running after 3 seconds, so a stuck child
// costs about 6 seconds at most.
void end(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

} // namespace

PulseServer::PulseServer()
{
    const QString pulse_dir = _runtime.filePath(QStringLiteral("pulse"));
    QDir().mkpath(pulse_dir);
    // The variables must be set before the server starts, because a child copies the environment
    // at its start. They stay set after this object is gone.
    qputenv("XDG_RUNTIME_DIR", _runtime.path().toUtf8());
    qputenv("PULSE_RUNTIME_PATH", pulse_dir.toUtf8());
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + socket_path()).toUtf8());
    _server = std::make_unique<QProcess>();
    _server->setProcessChannelMode(QProcess::MergedChannels);
    _server->setStandardOutputFile(_runtime.filePath(QStringLiteral("pulseaudio.log")));
    // -n skips the default startup script, so just the modules named here are loaded. The source
    // "mic" reads micsink.monitor, so whatever is played into "micsink" is heard on "mic".
    _server->start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                    QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
                    QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix auth-anonymous=1"),
                    QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=out"),
                    QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=micsink"),
                    QStringLiteral("-L"),
                    QStringLiteral("module-remap-source master=micsink.monitor source_name=mic")});
    if (!_server->waitForStarted(10000))
        fail(QStringLiteral("pulseaudio did not start: %1").arg(_server->errorString()));
    QDeadlineTimer deadline(20000);
    // A started process may not accept connections yet, so pactl is retried until it gets an
    // answer. A server that has exited ends the wait early instead of using up the 20 seconds.
    while (run_command(QStringLiteral("pactl"), {QStringLiteral("info")}, 10000).exit_code != 0) {
        if (deadline.hasExpired() || _server->state() == QProcess::NotRunning)
            fail(QStringLiteral("pulseaudio did not answer"));
        QThread::msleep(100);
    }
    pactl({QStringLiteral("set-default-sink"), QStringLiteral("out")});
    pactl({QStringLiteral("set-default-source"), QStringLiteral("mic")});
}

PulseServer::~PulseServer()
{
    // Clients end before the server they are connected to.
    if (_clicker)
        end(*_clicker);
    stop_tones();
    end(*_server);
}

void PulseServer::stop_tones()
{
    for (auto &player : _players)
        end(*player);
    _players.clear();
}

QString PulseServer::socket_path() const
{
    return _runtime.filePath(QStringLiteral("pulse/native"));
}

void PulseServer::pactl(const QStringList &args)
{
    require_success(QStringLiteral("pactl"), args, 15000);
}

void PulseServer::play_tone(const QString &sink, int hz)
{
    auto player = std::make_unique<QProcess>();
    player->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player->setStandardOutputFile(QProcess::nullDevice());
    player->start(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                   QStringLiteral("-re"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("sine=frequency=%1:sample_rate=48000:duration=3600").arg(hz),
                   QStringLiteral("-f"), QStringLiteral("pulse"), QStringLiteral("-device"), sink,
                   QStringLiteral("tone")});
    // This waits for the process, not for the sound: the tone may reach the sink a little after
    // play_tone returns.
    if (!player->waitForStarted(10000))
        fail(QStringLiteral("the tone player did not start"));
    _players.push_back(std::move(player));
}

void PulseServer::open_clicks(const QString &sink)
{
    if (_clicker && _clicker_sink == sink)
        return;
    // The old pacat goes first, since its stream has the same name and could satisfy the readiness
    // check below in place of the new one.
    if (_clicker)
        end(*_clicker);
    const QString name = QStringLiteral("tkl-test-clicks");
    _clicker = std::make_unique<QProcess>();
    _clicker->setProcessChannelMode(QProcess::ForwardedChannels);
    _clicker->start(QStringLiteral("pacat"),
                    {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                     QStringLiteral("--rate=48000"), QStringLiteral("--channels=1"),
                     QStringLiteral("--latency-msec=10"), QStringLiteral("--stream-name=") + name,
                     QStringLiteral("--device=") + sink});
    if (!_clicker->waitForStarted(10000))
        fail(QStringLiteral("pacat did not start"));
    _clicker_sink = sink;
    // Ready once the server lists its stream: a sound written then plays at once.
    const QByteArray listed = QStringLiteral("media.name = \"%1\"").arg(name).toUtf8();
    QDeadlineTimer deadline(20000);
    while (
        !run_command(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")}, 10000)
             .out.contains(listed)) {
        if (deadline.hasExpired() || _clicker->state() == QProcess::NotRunning)
            fail(QStringLiteral("pacat did not connect"));
        QThread::msleep(50);
    }
}

void PulseServer::play_now(const QString &sink, const QByteArray &samples)
{
    open_clicks(sink);
    _clicker->write(samples);
    // Pushes the samples into pacat's input without needing an event loop. It returns once they
    // are written, not once they have been heard.
    _clicker->waitForBytesWritten(1000);
}

QVector<qint16> decoded_sound(const QString &path, int rate)
{
    const QByteArray raw = require_success(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-map"),
         QStringLiteral("0:a:0"), QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
         QString::number(rate), QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-")});
    // Two bytes make one sample, so 9600 bytes give 4800 samples. The copy keeps the byte order,
    // which fits s16le on a little-endian machine.
    QVector<qint16> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.constData(), static_cast<size_t>(samples.size()) * 2);
    return samples;
}

// Runs a two-term recurrence tuned to one frequency, then divides by n squared so that the length
// of the recording cancels out. For example, at rate 48000 and hz 12000 the coefficient is about
// 0; the samples 0, 16384, 0, -16384 leave s1 = -1 and s2 = 0, so the result is 1/16 = 0.0625, a
// quarter of 0.5 squared. Empty input divides 0 by 0 and gives NaN, which fails every ordered
// comparison.
double goertzel_power(const QVector<qint16> &samples, int rate, double hz)
{
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / rate);
    double s1 = 0, s2 = 0;
    for (const qint16 sample : samples) {
        const double s0 = sample / 32768.0 + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double n = static_cast<double>(samples.size());
    return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (n * n);
}

} // namespace tkl::test
