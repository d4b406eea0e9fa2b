#pragma once

// Where the FFmpeg back end's pictures come from. The grabbers that FFmpeg
// runs itself (x11grab, gdigrab) need nothing but their input options; a
// source this program reads (a screen cast's stream) is opened with the
// recording, hands each stretch's FFmpeg its pictures on a pipe and ends the
// stretch by closing it.

#include "platform/process.h"
#include "platform/screen_scale.h"
#include "recorder/encoder_settings.h"
#include "recorder/ffmpeg_commands.h"

#include <QRect>
#include <QString>
#include <QStringList>

namespace tkl
{

struct RecordingRequest;

// What the command of one stretch is made from.
struct StretchCommand {
    QString ffmpeg;
    QString stream_path;
    EncoderSettings encoder;
    ffmpeg_commands::CaptureSound sound;
};

class CaptureInput
{
public:
    virtual ~CaptureInput() = default;

    // The back end's name in logs and the test view.
    virtual QString name() const { return QStringLiteral("ffmpeg"); }
    // Readies the source for `request` before the first stretch. Throws
    // RecorderError with what the user can do.
    virtual void open(const RecordingRequest &request) { static_cast<void>(request); }
    // The rectangle, in the pixels really captured, that is encoded (the
    // encoder is chosen by its size).
    virtual QRect encoded_area(const RecordingRequest &request, const platform::ScreenScales &scales) const;
    // The FFmpeg command of one stretch (without its progress report).
    virtual QStringList command(const RecordingRequest &request, const StretchCommand &stretch,
                                const platform::ScreenScales &scales) const = 0;
    // Sets up the stretch's child before it starts, and tells the input it
    // has started (or failed to).
    virtual void prepare_child(platform::ChildOptions &options) { static_cast<void>(options); }
    virtual void child_started() {}
    virtual void child_failed() {}
    // Lets the stretch's FFmpeg finish its stream; true when it has ended
    // within `wait_ms`. By default FFmpeg is asked to quit on its input.
    virtual bool quit(platform::ChildProcess &child, int wait_ms);
    // Ends the source with the recording.
    virtual void close() {}
};

} // namespace tkl
