#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

#include <memory>
#include <vector>

namespace tkl::test
{

// A private PulseAudio server for one test process, in the foreground with
// its own runtime folder and socket: a null sink "out" as the default output
// (what the computer plays), and a source "mic" as the default input, fed
// through the null sink "micsink". The constructor starts it and points
// PULSE_SERVER at it; the destructor ends it and every player.
class PulseServer
{
public:
    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer &) = delete;
    PulseServer &operator=(const PulseServer &) = delete;

    QString socket_path() const;

    // Plays a sine tone of `hz` into `sink` ("out" or "micsink") until the
    // tones are stopped or the server ends.
    void play_tone(const QString &sink, int hz);
    void stop_tones();
    // Opens the low-latency stream into `sink` that play_now writes to, and
    // waits until the server has it (play_now opens it when needed).
    void open_clicks(const QString &sink);
    // Plays `samples` (signed 16-bit, mono, 48 kHz) into `sink` as soon as
    // possible, through that stream.
    void play_now(const QString &sink, const QByteArray &samples);
    // Runs pactl against this server and throws unless it succeeds.
    void pactl(const QStringList &args);

private:
    QTemporaryDir _runtime;
    std::unique_ptr<QProcess> _server;
    std::vector<std::unique_ptr<QProcess>> _players;
    std::unique_ptr<QProcess> _clicker;
    QString _clicker_sink;
};

// The power of `hz` in `samples` (mono, `rate` Hz), by a Goertzel sum: about
// a quarter of the squared amplitude (full scale 1) of a sine at `hz`.
double goertzel_power(const QVector<qint16> &samples, int rate, double hz);

// The first audio track of the movie at `path`, decoded by FFmpeg to mono at
// `rate` Hz.
QVector<qint16> decoded_sound(const QString &path, int rate);

} // namespace tkl::test
