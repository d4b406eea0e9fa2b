/*
 * Chooses the H.264 encoder settings for a recording and turns them into FFmpeg arguments. A probe
 * looks for a hardware encoder by reading FFmpeg's own list and then encoding one frame with each
 * candidate, and its answer is remembered per FFmpeg path. choose_encoder takes such a codec name
 * as it is; without one it picks x264's level, preset and threads from the picture's size, rate
 * and the number of cores. The trial builds its command with encoder_arguments, so a candidate is
 * tested with the very options that function gives for it.
 */
#include "recorder/encoder_settings.h"

#include "platform/process.h"
#include "recorder/log.h"

#include <algorithm>

namespace tkl
{
namespace
{

QString S(const char *text)
{
    return QString::fromLatin1(text);
}

// Pixels per second and core that each x264 preset keeps up with here, with
// time to spare for the grab and the colour conversion: "veryfast" holds
// 1920x1080 at 30 fps on two cores (31 million pixels per second and core).
constexpr double VERYFAST_PIXELS_PER_CORE = 32e6;
// Above this, "ultrafast" is used. 1920x1080 at 30 fps is 62.2 million pixels per second, so a
// single core is already past it.
constexpr double SUPERFAST_PIXELS_PER_CORE = 48e6;

// H.264 levels from 4.1 up: the largest frame and the most macroblocks per second.
struct Level {
    const char *name;
    long long max_frame_mbs;
    long long max_mbs_per_second;
};
// Must stay sorted from lowest to highest, since level_for takes the first entry that fits.
constexpr Level LEVELS[] = {
    {"4.1", 8192, 245760},   {"4.2", 8704, 522240},  {"5", 22080, 589824},     {"5.1", 36864, 983040},
    {"5.2", 36864, 2073600}, {"6", 139264, 4177920}, {"6.1", 139264, 8355840}, {"6.2", 139264, 16711680},
};

// Gives the lowest level that allows both the frame size and the rate. 1920x1080 is 120 x 68 =
// 8160 macroblocks: at 30 fps that is 244800 per second, level 4.1; at 60 fps it is 489600, level
// 4.2.
QString level_for(int width, int height, int fps)
{
    // Rounds up to whole 16-pixel macroblocks: 1080 lines take 68 rows, not 67.5. The LL constants
    // make the arithmetic 64-bit.
    const long long mbs = ((width + 15LL) / 16) * ((height + 15LL) / 16);
    for (const Level &level : LEVELS) {
        if (mbs <= level.max_frame_mbs && mbs * fps <= level.max_mbs_per_second)
            return S(level.name);
    }
    // Nothing fits: the highest level is given rather than none.
    return S(std::end(LEVELS)[-1].name);
}

// Given to each FFmpeg run separately, and a probe can make four: the listing and three trials.
constexpr int PROBE_TIMEOUT_MS = 20000;

bool lists_encoder(const QByteArray &listing, const QString &name)
{
    for (const QByteArray &line : listing.split('\n')) {
        // A listing line has flags, then the encoder's name, then a description. Comparing the
        // whole second word keeps a name mentioned in a description from matching.
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() >= 2 && words.at(1) == name.toLatin1())
            return true;
    }
    return false;
}

// Being listed only means that FFmpeg was built with the encoder; the device or driver may still
// be missing. Encoding one small black frame to the null output shows whether it really runs.
bool trial_encode(const QString &ffmpeg, const QString &codec)
{
    EncoderSettings settings;
    settings.codec = codec;
    const QStringList args = QStringList{S("-hide_banner"),
                                         S("-loglevel"),
                                         S("error"),
                                         S("-f"),
                                         S("lavfi"),
                                         S("-i"),
                                         S("color=c=black:s=256x144:r=30"),
                                         S("-frames:v"),
                                         S("1")} +
                             encoder_arguments(settings) + QStringList{S("-f"), S("null"), S("-")};
    try {
        const platform::CapturedRun run = platform::run_and_capture(ffmpeg, args, PROBE_TIMEOUT_MS);
        if (run.exit_code != 0)
            qCInfo(recorder_log).noquote()
                << codec << "does not work here:" << QString::fromUtf8(run.err).trimmed();
        return run.exit_code == 0;
    } catch (const std::exception &e) {
        qCWarning(recorder_log) << "trial encode with" << codec << "failed:" << e.what();
        return false;
    }
}

std::optional<QString> probe(const QString &ffmpeg)
{
    QByteArray listing;
    try {
        listing =
            platform::run_and_capture(ffmpeg, {S("-hide_banner"), S("-encoders")}, PROBE_TIMEOUT_MS).out;
    } catch (const std::exception &e) {
        qCWarning(recorder_log) << "listing FFmpeg's encoders failed:" << e.what();
        return std::nullopt;
    }
    // The order of the list is the order of preference: the first that is both listed and passes
    // its trial wins, and later ones are not tried.
    for (const QString &codec : hardware_h264_encoders()) {
        if (lists_encoder(listing, codec) && trial_encode(ffmpeg, codec))
            return codec;
    }
    return std::nullopt;
}

} // namespace

EncoderSettings choose_encoder(int width, int height, int fps, int cores,
                               const std::optional<QString> &hardware)
{
    EncoderSettings settings;
    if (hardware) {
        // Level, preset, tune and threads keep their defaults, as encoder_arguments does not read
        // them for the hardware codecs.
        settings.codec = *hardware;
        return settings;
    }
    settings.level = level_for(width, height, fps);
    // A core count of zero or less counts as one, which keeps the division below valid.
    const int n = std::max(1, cores);
    // 1920x1080 at 60 fps on three cores gives 41.5 million, so "superfast" with three threads; on
    // four cores it is 31.1 million and the default preset stays.
    const double per_core = double(width) * double(height) * double(fps) / n;
    if (per_core <= VERYFAST_PIXELS_PER_CORE)
        return settings; // today's settings keep up
    settings.threads = n;
    if (per_core <= SUPERFAST_PIXELS_PER_CORE) {
        settings.preset = S("superfast");
    } else {
        settings.preset = S("ultrafast");
        settings.tune = S("zerolatency");
    }
    return settings;
}

QStringList encoder_arguments(const EncoderSettings &settings)
{
    const QString &codec = settings.codec;
    // VAAPI encodes from GPU surfaces, so the frames are converted to nv12 and uploaded by a
    // filter. The other encoders take a pixel format directly.
    if (codec == QLatin1String("h264_vaapi"))
        return {S("-vaapi_device"), S("/dev/dri/renderD128"),
                S("-vf"),           S("format=nv12,hwupload"),
                S("-c:v"),          codec,
                S("-profile:v"),    S("main")};
    if (codec == QLatin1String("h264_nvenc"))
        return {S("-c:v"),       codec,     S("-preset"),  S("p1"),
                S("-profile:v"), S("main"), S("-pix_fmt"), S("yuv420p")};
    if (codec == QLatin1String("h264_qsv"))
        return {S("-c:v"),       codec,     S("-preset"),  S("veryfast"),
                S("-profile:v"), S("main"), S("-pix_fmt"), S("nv12")};
    // Any other codec name ends here and gets x264's options. A thread count of 0 is left out, so
    // the encoder decides for itself.
    QStringList args{S("-c:v"), codec, S("-preset"), settings.preset};
    if (!settings.tune.isEmpty())
        args << S("-tune") << settings.tune;
    if (settings.threads > 0)
        args << S("-threads") << QString::number(settings.threads);
    args << S("-profile:v") << S("main") << S("-level:v") << settings.level << S("-pix_fmt") << S("yuv420p");
    return args;
}

const QStringList &hardware_h264_encoders()
{
    static const QStringList names{S("h264_vaapi"), S("h264_nvenc"), S("h264_qsv")};
    return names;
}

std::optional<QString> HardwareEncoderProbe::encoder_for(const QString &ffmpeg)
{
    // Held during the probe too: a second caller waits and then finds the stored answer instead of
    // starting its own trials.
    const std::lock_guard lock(_mutex);
    const auto known = _found.find(ffmpeg);
    // "None found" is stored as well, so a failed probe is not repeated for the same path while
    // this object lives.
    if (known != _found.end())
        return known->second;
    const std::optional<QString> found = probe(ffmpeg);
    qCInfo(recorder_log).noquote() << "hardware H.264 encoder:" << found.value_or(S("none, x264"));
    _found.emplace(ffmpeg, found);
    return found;
}

} // namespace tkl
