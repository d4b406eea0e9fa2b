#pragma once

// One way of capturing the screen for the recording engine. A back end owns
// its children, files and stretch bookkeeping; what all of them share (names,
// log, lock, validation, publishing) is the RecordingContext it is made with.
// Adding a back end is a new class and one line in the platform bundle.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tkl
{

class RecordingContext;
struct RecorderView;

class RecorderBackend
{
public:
    virtual ~RecorderBackend() = default;

    // The name in logs and the test view ("ffmpeg", "macos_screencapture", ...).
    virtual QString name() const = 0;
    // Starts the first stretch of the context's request, once its names are
    // chosen; returns once the capture runs. Throws RecorderError.
    virtual void start() = 0;
    // End the running stretch, start the next one. Each returns once the
    // step is done; both do nothing when already in the wanted state.
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Ends the recording and writes the finished movie to the context's
    // partial output, validated.
    virtual void finish() = 0;

    virtual bool paused() const = 0;
    // True while a capture child runs or the recording is paused between stretches.
    virtual bool in_progress() const = 0;
    // True when the capture ended by itself during a recording (not paused).
    virtual bool capture_ended() const = 0;
    // Length in seconds of the stretch that the last pause or finish ended;
    // absent when the back end keeps none or it can't be read.
    virtual std::optional<double> last_stretch_seconds() const = 0;
    // What the user is told of the last finish besides the movie it made
    // (what was kept of a capture that had to be ended by force); empty
    // when there is nothing to tell.
    virtual QString finish_notice() const { return {}; }
    // The captured media that stay when the movie can't be made.
    virtual QStringList kept_media() const = 0;
    // Removes the back end's own files after a published movie
    // (`completed`), or, after a start that failed, those that tell nothing
    // of why it failed.
    virtual void remove_files(bool completed) = 0;
    // Fills the back end's part of the test view.
    virtual void describe(RecorderView &view) const = 0;
};

// Makes the back end of one engine, sharing its context.
using RecorderBackendFactory = std::function<std::unique_ptr<RecorderBackend>(RecordingContext &)>;

// The back end of a system or session that can't record: every start fails
// with `message`, which says what the user can do instead.
std::unique_ptr<RecorderBackend> make_unavailable_recorder_backend(const QString &message);

} // namespace tkl
