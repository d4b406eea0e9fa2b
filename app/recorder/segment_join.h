#pragma once

// Pieces of the joining of macOS segments that need no running child: the
// FFmpeg and ffprobe argument lists and the concat list.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace tkl::segment_join
{

// Time-outs, in milliseconds.
inline constexpr int PREPARE_TIMEOUT_MS = 180000;
inline constexpr int CONCAT_TIMEOUT_MS = 180000;
inline constexpr int AUDIO_PROBE_TIMEOUT_MS = 15000;

// The mix of the microphone track with the system audio.
inline constexpr const char *AMIX_FILTER =
    "[0:a:0][1:a:0]amix=inputs=2:duration=longest:dropout_transition=0,aresample=async=1:first_pts=0[aout]";

// prepared_<nnnn>.mp4 and segments.txt in the segment folder.
QString prepared_segment_path(const QString &segment_dir, int number);
QString concat_list_path(const QString &segment_dir);

// What a prepared segment's sound is made of.
enum class SegmentSound { none, microphone, system_audio, mixed };
SegmentSound segment_sound(bool microphone_track, bool system_audio);

// FFmpeg followed by its arguments encoding one segment's movie, with its
// system audio file when `system_audio_path` is not empty and the movie's own
// audio track when `microphone_track`, into `prepared_path`. The system audio
// is lined up with the picture by `system_audio_lead`, the seconds it began
// before the movie: its first seconds are skipped ("-ss"), or, when it began
// later (a negative lead), it is delayed ("-itsoffset").
QStringList prepare_command(const QString &ffmpeg, const QString &video_path,
                            const QString &system_audio_path, bool microphone_track,
                            const QString &prepared_path, double system_audio_lead = 0);

// FFmpeg followed by its arguments joining the files of the concat list.
QStringList concat_command(const QString &ffmpeg, const QString &list_path, const QString &output_path);

// The concat demuxer's list of `paths`, files that lie in the list's own
// folder: one "file '<name>'" line per file, each "'" written as '\'', and
// when `durations` are given (seconds, one per path) a "duration <seconds>"
// line after each. Only the file names are written, so no folder name (line
// feeds, quotes, "?", "#") can break the list or add entries to it. FFmpeg
// reads them relative to the list: run it in the list's folder with
// concat_list_argument() as input. Throws RecorderError when a file name
// holds a control character.
QByteArray concat_list_text(const QStringList &paths, const QList<double> &durations = {});

// A file of the list's folder (the list itself, or a file it names) as
// FFmpeg's input, relative to that folder ("./<name>"): a folder name with
// "?" or "#" in the list's path would make FFmpeg look for the listed files
// in the wrong folder.
QString concat_list_argument(const QString &list_path);

// ffprobe followed by its arguments asking for the first audio stream.
QStringList audio_probe_command(const QString &ffprobe, const QString &path);
// Whether the probe's answer names an audio stream.
bool audio_probe_found_stream(int exit_code, const QByteArray &out);

} // namespace tkl::segment_join
