/*
 * Builds the file names, command lines and search lists that segment recording on macOS uses, and
 * decides whether its finished files can be used. Commands come back as string lists with the
 * program first, for the caller to run. The log and start time of a media file sit beside it,
 * under names derived from its path. Start times saved by write_host_start come back through
 * read_host_start, and system_audio_lead turns two of them into an offset. The functions share no
 * state; missing or unusable input mostly gives an empty result instead of an exception.
 */
#include "recorder/macos_segments.h"

#include "config/paths.h"
#include "system_audio_capture/system_audio_recorder.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

namespace tkl::macos_segments
{
namespace
{

QString join(const QString &folder, const QString &name)
{
    return QDir(folder).filePath(name);
}

} // namespace

QString segment_number(int number)
{
    // Four digits is a minimum width, not a limit: 7 gives "0007" and 12345 gives "12345". Up to
    // 9999, sorting the names as text therefore also sorts them by number.
    return QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0'));
}

QString video_segment_path(const QString &segment_dir, int number)
{
    return join(segment_dir, QStringLiteral("video_%1.mov").arg(segment_number(number)));
}

QString system_audio_segment_path(const QString &segment_dir, int number)
{
    return join(segment_dir, QStringLiteral("system_%1.m4a").arg(segment_number(number)));
}

QString helper_log_path(const QString &system_audio_path)
{
    // "system_0001.m4a" becomes "system_0001.system.log". A path with another ending keeps it, and
    // the suffix is simply added.
    QString path = system_audio_path;
    if (path.endsWith(QLatin1String(".m4a")))
        path.chop(4);
    return path + QStringLiteral(".system.log");
}

QString region_argument(int left, int top, int width, int height)
{
    return QStringLiteral("%1,%2,%3,%4").arg(left).arg(top).arg(width).arg(height);
}

QStringList screencapture_command(const ScreencaptureRequest &r)
{
    // -R takes the next entry as its value, so the region has to follow it directly. The optional
    // flags go before the video path, which stays last.
    QStringList command{r.tool, QStringLiteral("-v"), QStringLiteral("-x"), QStringLiteral("-R"),
                        region_argument(r.left, r.top, r.width, r.height)};
    if (r.show_pointer)
        command << QStringLiteral("-C");
    if (r.microphone)
        command << QStringLiteral("-g");
    command << r.video_path;
    return command;
}

QStringList screencapture_candidates(const QString &path_match)
{
    QStringList candidates;
    if (!path_match.isEmpty())
        candidates << path_match;
    // The fixed places are added even when there is a match, so a match that proves not to be a
    // regular file still leaves two more to try.
    candidates << QStringLiteral("/usr/sbin/screencapture") << QStringLiteral("/usr/bin/screencapture");
    return candidates;
}

QString first_regular_file(const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        // isFile follows symbolic links: a link to a regular file counts, a folder or a dangling
        // link does not. Permission to execute is not tested here, unlike in first_executable.
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

QStringList helper_candidates(const QString &runtime_root, const QString &project_root)
{
    const QString name = QString::fromLatin1(HELPER_NAME);
    // The second entry is the same path as helper_build_output, so a helper built there is found
    // by the next search.
    return {join(join(runtime_root, QStringLiteral("bin")), name),
            join(join(project_root, QStringLiteral("bin")), name)};
}

QString first_executable(const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        // Both tests are needed: a folder normally has its execute permission set too and would
        // pass the second one alone.
        if (info.isFile() && info.isExecutable())
            return candidate;
    }
    return {};
}

QStringList helper_source_files(const QString &project_root)
{
    // The same files as the tkl_system_audio target in app/system_audio_capture/CMakeLists.txt.
    const QString dir = join(project_root, QStringLiteral("app/system_audio_capture"));
    return {join(dir, QStringLiteral("system_audio_recorder.cpp")),
            join(dir, QStringLiteral("helper_program.cpp")),
            join(dir, QStringLiteral("stop_requests_posix.cpp")),
            join(dir, QStringLiteral("system_audio_capture_mac.mm"))};
}

QString helper_build_output(const QString &project_root)
{
    return join(join(project_root, QStringLiteral("bin")), QString::fromLatin1(HELPER_NAME));
}

QStringList helper_build_command(const QString &compiler, const QString &project_root, const QString &output)
{
    // One compiler call compiles and links all the sources, the .mm file with automatic reference
    // counting. The include folder is "app" because headers are included relative to it, as in
    // "system_audio_capture/system_audio_recorder.h".
    QStringList command{compiler,
                        QStringLiteral("-std=c++20"),
                        QStringLiteral("-fobjc-arc"),
                        QStringLiteral("-O"),
                        QStringLiteral("-I"),
                        join(project_root, QStringLiteral("app"))};
    command << helper_source_files(project_root);
    for (const char *framework :
         {"ScreenCaptureKit", "AVFoundation", "CoreMedia", "AudioToolbox", "Foundation"})
        command << QStringLiteral("-framework") << QString::fromLatin1(framework);
    command << QStringLiteral("-o") << output;
    return command;
}

bool is_usable_file(const QString &path, qint64 min_bytes)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // The limit itself passes: with min_bytes at 4096, a file of 4096 bytes is usable and one of
    // 4095 is not.
    return info.isFile() && info.size() >= min_bytes;
}

QString host_start_path(const QString &media_path)
{
    // The suffix follows the whole name, extension included, so two media files that differ only
    // in their extension still get separate start files.
    return media_path + QString::fromLatin1(sysaudio::HOST_START_SUFFIX);
}

void write_host_start(const QString &media_path, double seconds)
{
    // QSaveFile writes to a temporary file and puts it in place at commit, so a reader never meets
    // half a number. A failed open or commit is not reported, and any earlier file stays as it
    // was.
    QSaveFile file(host_start_path(media_path));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QByteArray::number(seconds, 'f', 6) + '\n');
        file.commit();
    }
}

std::optional<double> read_host_start(const QString &media_path)
{
    QFile file(host_start_path(media_path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const double seconds = file.read(64).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(seconds))
        return std::nullopt;
    return seconds;
}

std::optional<double> system_audio_lead(std::optional<double> video_start, std::optional<double> audio_start)
{
    if (!video_start || !audio_start)
        return std::nullopt;
    // A movie that began at 100.0 and audio that began at 99.6 give a lead of 0.4: the audio has
    // 0.4 s more at its front.
    const double lead = *video_start - *audio_start;
    // The negated comparison also rejects NaN, for which <= is false. A lead of exactly 10.0
    // either way is still accepted.
    if (!(std::fabs(lead) <= MAX_SYSTEM_AUDIO_LEAD_SECONDS))
        return std::nullopt;
    return lead;
}

} // namespace tkl::macos_segments
