#pragma once

// A recording as the user drives it: a state machine on the caller's (the
// user interface's) thread in front of the engine, which works on a thread
// of its own. Every command returns at once and says what it did; the slow
// steps (waiting for the capture to deliver, for FFmpeg to end, the join,
// the re-wrap, the validation, the macOS segment encodes) run on the
// engine's thread, and the session reports the end of each with a signal.
//
// Commands in each state (begun: the state changes now and a signal follows;
// queued: done once the running step has ended; ignored and refused: nothing
// changes, refused tells the caller a recording is in the way):
//
//   state      | start   | toggle_pause      | stop
//   -----------+---------+-------------------+-----------------------------
//   idle       | begun   | ignored           | ignored
//   starting   | refused | ignored           | queued (stops once started)
//   recording  | refused | begun (pausing)   | begun (finishing)
//   pausing    | refused | ignored           | queued (finishes after it)
//   paused     | refused | begun (resuming)  | begun (finishing)
//   resuming   | refused | ignored           | queued (finishes after it)
//   finishing  | queued  | ignored           | ignored (the MP4 is on its way)
//
// A start queued during finishing begins as soon as the MP4 is done (or has
// failed); a later start replaces the queued one.
//
// The session also watches the capture: when it ends by itself during a
// recording, capture_lost() says why and the session finishes the recording
// as if stop had been called.
//
// The clock (recorded_ms) counts exactly the recorded stretches: it runs
// from the moment the capture has delivered its first picture to the moment
// pause or stop is asked for, and each ended stretch is then counted with the
// length its stream really has.

#include "recorder/record_target.h"
#include "recorder/recorder_platform.h"
#include "recorder/recording_context.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

namespace tkl
{

class Recorder;

enum class SessionState { idle, starting, recording, pausing, paused, resuming, finishing };

// The name of a state, for logs and tests: "idle", "starting", ...
QString session_state_name(SessionState state);

enum class CommandOutcome { begun, queued, ignored, refused };

class RecordingSession : public QObject
{
    Q_OBJECT
public:
    // How often the engine's thread looks whether the capture still runs.
    static constexpr int WATCH_INTERVAL_MS = 100;

    explicit RecordingSession(RecorderPlatform platform, QObject *parent = nullptr);
    // Waits for the step in progress (a finishing recording is completed);
    // a recording still running is ended without saving.
    ~RecordingSession() override;
    RecordingSession(const RecordingSession &) = delete;
    RecordingSession &operator=(const RecordingSession &) = delete;

    SessionState state() const { return _state; }
    bool paused() const { return _state == SessionState::paused; }

    CommandOutcome start(const RecordingRequest &request);
    CommandOutcome toggle_pause();
    CommandOutcome stop();

    // Milliseconds recorded so far (see above).
    qint64 recorded_ms() const;
    // The MP4 of the current or last recording; empty before the first start.
    QString output_path() const { return _output_path; }
    // Whether a start waits for the finishing recording.
    bool start_queued() const { return _queued_start.has_value(); }

    // Runs `work` with the engine on its thread and waits for it: for tests
    // that look at or interfere with the engine between commands.
    void inspect(const std::function<void(Recorder &)> &work);

signals:
    void state_changed(tkl::SessionState state);
    void started(const QString &output_path);
    void start_failed(const QString &message);
    // The user refused the recording where the system asked them (the
    // desktop's chooser or permission dialog): nothing was recorded, and
    // `message` says what to do to allow it.
    void start_declined(const QString &message);
    void paused_changed(bool paused);
    // A pause or resume that failed; the session is in the state the engine
    // is in afterwards (paused or recording).
    void pause_failed(const QString &message);
    void capture_lost(const QString &reason);
    // Comes right before saved when the user is told more of the save than
    // that it succeeded (Recorder::stop_notice).
    void save_notice(const QString &message);
    void saved(const QString &output_path);
    void save_failed(const QString &message);

private:
    // What a step on the engine's thread reports back.
    struct StepResult {
        std::optional<QString> error;
        bool declined = false; // the error is the user's refusal (tkl::Declined)
        QString output_path;
        QString notice;
        bool engine_paused = false;
        std::optional<double> stretch_seconds;
        qint64 began_at = -1; // when the capture delivered (steady clock, ms)
    };
    using Step = std::function<void(Recorder &, StepResult &)>;
    using Done = std::function<void(const StepResult &)>;

    // Runs `step` with the engine on its thread, then `done` with its result here.
    void _post(Step step, Done done);
    void _set_state(SessionState state);
    void _begin_start(const RecordingRequest &request);
    void _begin_pause();
    void _begin_resume();
    void _begin_finish();
    // After a step: a stop asked for meanwhile begins now.
    void _run_queued_stop();
    void _watch_capture(); // on the engine's thread
    void _end_stretch(std::optional<double> seconds);
    void _on_capture_lost(const QString &reason);

    SessionState _state = SessionState::idle;
    QThread _thread;
    QObject *_worker = nullptr;          // lives on _thread
    std::unique_ptr<Recorder> _recorder; // used only on _thread
    bool _watching = false;              // read and written on _thread
    bool _stop_queued = false;
    std::optional<RecordingRequest> _queued_start;
    QString _output_path;
    qint64 _recorded_ms = 0;     // ended stretches
    qint64 _stretch_began = -1;  // the running stretch's first picture (steady clock, ms)
    qint64 _stretch_frozen = -1; // when pause or stop was asked during it
};

} // namespace tkl
