#pragma once

// The FFmpeg and ffprobe command lines of the recording engine, as data: each
// function returns the program followed by its arguments, one item per
// argument. Nothing here runs a process.

#include "platform/screen_scale.h"
#include "platform/sound_server.h"
#include "recorder/encoder_settings.h"
#include "recorder/record_target.h"

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QStringList>

#include <functional>
#include <optional>

namespace tkl::ffmpeg_commands
{

// The sound of a capture: its inputs, mixed into one AAC track (48 kHz,
// stereo); without inputs the stream has no audio track.
struct CaptureSound {
    QList<platform::SoundInput> inputs;
    // Seconds since the epoch, taken shortly before FFmpeg starts. Every
    // input keeps its wall-clock timestamps counted from this moment, so that
    // the picture and the sound keep the distance they had when captured
    // (FFmpeg would otherwise start each input at 0 on its own); each sound
    // input is laid on this clock from its 0, silent until it opened.
    double clock_origin = 0;
};

// The sound inputs of `sound`, then the clock options of the picture input
// that follows them (its pictures stamped with the time they are read);
// empty without sound.
QStringList sound_input_args(const CaptureSound &sound);
// The queue of a picture input of `size` pixels that keeps its pictures
// while FFmpeg waits for the sound server at the start; empty without sound.
QStringList picture_queue_args(const CaptureSound &sound, const QSize &size);
// What the output takes from the inputs: the picture only ("-an"), or the
// picture (the last input) and the sound inputs mixed into one track.
QStringList sound_output_args(const CaptureSound &sound);

// What the picture input of one capture is asked for.
struct PictureRequest {
    RecordTarget target; // logical coordinates
    QRect area;          // the target's device pixels
    QString size;        // "WxH" of the area, cut to even
    QString rate;        // frames a second
    bool mouse_visible = true;
    std::optional<qint64> x11_window;
    CaptureSound sound;
};

// The options of FFmpeg's picture input, the last input of a capture: where
// the picture comes from is the capture back end's choice (the platform
// bundle's), not the command's.
using PictureInput = std::function<QStringList(const PictureRequest &)>;

// x11grab on the X display `display`: the area at its place, or, with an
// `x11_window`, that window wherever it moves, from its top-left corner at
// the area's size. With sound its queue holds the pictures of the sound
// inputs' start.
PictureInput x11grab_input(const QString &display);
// gdigrab (Windows): the window by its title when the target has one, else
// the area of the desktop.
PictureInput gdigrab_input();

// The screen capture of `target` into the transport stream `stream_path`
// from `picture`, encoded at a constant `fps` that is also the output's own
// rate, with `encoder` (by default x264 as before the settings were chosen
// by size). The target is in Qt's logical coordinates; the capture region is
// its device pixels (`scales`), cut to an even width and height. The sound
// inputs come before the picture, so that the sound has begun when the first
// frame is taken.
QStringList capture_command(const QString &ffmpeg, const PictureInput &picture, const RecordTarget &target,
                            int fps, bool mouse_visible, const QString &stream_path,
                            std::optional<qint64> x11_window = std::nullopt,
                            const platform::ScreenScales &scales = {}, const EncoderSettings &encoder = {},
                            const CaptureSound &sound = {});

// `command` (a capture command ending with its output path) also reporting
// its progress as key=value blocks into the file `progress_path`, ten times a
// second (the engine knows from it when the first picture has been
// captured), and writing every packet to the stream at once (what was
// captured survives a killed FFmpeg).
QStringList with_progress(const QStringList &command, const QString &progress_path);

// Whether FFmpeg's progress report `text` tells of at least one captured picture.
bool progress_shows_frames(const QByteArray &text);
// The number of pictures FFmpeg wrote in all, from the last report of its
// progress `tail` (the end of the report file); absent unless that report is
// its final one (FFmpeg ended normally).
std::optional<qint64> final_frame_count(const QByteArray &tail);

// Copies the first video stream of `stream_path` into the MP4 `output_path`.
QStringList rewrap_command(const QString &ffmpeg, const QString &stream_path, const QString &output_path);

// Like rewrap_command, reading the transport stream from standard input.
QStringList piped_rewrap_command(const QString &ffmpeg, const QString &output_path);

// Like rewrap_command, reading the streams listed in the concat list
// `list_path` one after the other.
QStringList join_rewrap_command(const QString &ffmpeg, const QString &list_path, const QString &output_path);

// Where the streams of one recorded stretch begin and end, in seconds of the
// stretch's own clock (as ffprobe reports them).
struct StretchTiming {
    QString path;
    double start = 0; // the earliest stream's start: where FFmpeg counts 0 from when reading the file
    double video_start = 0;
    double video_end = 0;
    bool has_audio = false;
    double audio_start = 0;
    // Set when the picture began after the file (its sound inputs opened
    // first): the picture is then read from this copy of it, which begins
    // at its first picture, and the stretch is joined from video_start on.
    QString picture_cut_path;

    // Where the stretch's part of the joined recording begins.
    double joined_from() const { return picture_cut_path.isEmpty() ? start : video_start; }
};

// ffprobe, quiet but for errors, answering what `asked` asks of `path`
// (-select_streams, -show_entries) in the output format `format`.
QStringList ffprobe_command(const QString &ffprobe, const QString &path, const QStringList &asked,
                            const QString &format);

// Asks for the start of the container and the kind, start and duration of
// each stream, as JSON.
QStringList stretch_probe_command(const QString &ffprobe, const QString &path);
// Reads the answer of stretch_probe_command; absent when it names no video
// stream with a start and a duration.
std::optional<StretchTiming> parse_stretch_probe(const QString &path, const QByteArray &json);

// Copies every stream of `stream_path` up to `seconds` after the file's start
// into the stream `output_path`, without encoding again.
QStringList stream_cut_command(const QString &ffmpeg, const QString &stream_path, double seconds,
                               const QString &output_path);

// Copies the picture of `stream_path` from `from_seconds` after the file's
// start (just before a key picture) into the stream `output_path`.
QStringList picture_cut_command(const QString &ffmpeg, const QString &stream_path, double from_seconds,
                                const QString &output_path);

// The concat list of `stretches` (segment_join::concat_list_text: their file
// names only): each file (or the cut of its picture) from where it is
// joined from to the end of its picture, so that
// sound that went on after the picture ended does not push the next stretch
// away from its sound.
QByteArray video_concat_list(const QList<StretchTiming> &stretches);
// Copies the picture of the stretches joined by the concat list `list_path`
// and lays the sound of each stretch on the same span (silence where the
// sound began late or ended early, cut where it ran on), then joins the
// sounds into one AAC track. The stretches are read by their file names:
// FFmpeg runs in their folder.
QStringList join_with_sound_command(const QString &ffmpeg, const QString &list_path,
                                    const QList<StretchTiming> &stretches, const QString &output_path);

// Asks for the first video stream's codec, pixel format and size and the
// container's duration, as JSON.
QStringList probe_command(const QString &ffprobe, const QString &path);

// Asks for the container's duration in seconds, as a bare number.
QStringList duration_probe_command(const QString &ffprobe, const QString &path);

} // namespace tkl::ffmpeg_commands
