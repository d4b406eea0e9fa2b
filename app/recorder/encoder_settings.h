#pragma once

// How the capture encodes: chosen from the pixel rate and the machine's cores
// so that the encoder keeps up with the screen, and the hardware H.264
// encoder of the machine when FFmpeg has one that works.

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace tkl
{

struct EncoderSettings {
    // FFmpeg's encoder: "libx264", or a hardware one ("h264_vaapi", ...).
    QString codec = QStringLiteral("libx264");
    QString preset = QStringLiteral("veryfast"); // x264 only
    QString tune;                                // x264 only; empty: none
    int threads = 0;                             // x264 only; 0: x264's own choice
    QString level = QStringLiteral("4.1");       // x264 only

    bool operator==(const EncoderSettings &) const = default;
};

// The settings for `width`x`height` at `fps` on a machine with `cores` cores.
// A working hardware encoder (`hardware`, as HardwareEncoderProbe found it)
// takes every size. Otherwise x264 with a preset that leaves the encoder time
// to spare: today's "veryfast" up to about 1920x1080 at 30 fps per two cores,
// "superfast" up to half as much again, beyond that "ultrafast" tuned for zero
// latency (no frames held back: less memory, no waiting capture), with one
// thread per core. The level is the lowest from 4.1 up that allows the frame
// size and macroblock rate.
EncoderSettings choose_encoder(int width, int height, int fps, int cores,
                               const std::optional<QString> &hardware = std::nullopt);

// The FFmpeg output options that encode with `settings` into H.264 4:2:0.
QStringList encoder_arguments(const EncoderSettings &settings);

// The hardware H.264 encoders tried, in order of preference.
const QStringList &hardware_h264_encoders();

// Which hardware H.264 encoder works with each FFmpeg executable: the first
// of hardware_h264_encoders() that it lists and that encodes one trial frame.
// Each executable is asked once; the answer is remembered for the life of
// the probe (also across threads: a second caller waits for the first one's
// answer). The platform bundle holds one for the whole run.
class HardwareEncoderProbe
{
public:
    // The working encoder of `ffmpeg`; absent when none works (x264 then).
    std::optional<QString> encoder_for(const QString &ffmpeg);

private:
    std::mutex _mutex;
    std::map<QString, std::optional<QString>> _found;
};

} // namespace tkl
