/*
 * Drives one recorder through start, pause, resume and stop without blocking the caller. Each
 * accepted command changes the state at once and posts a step to a worker object on a second
 * thread; the step fills a StepResult, which a queued call carries back to the session's thread,
 * where the done half settles clock, state and signals. After construction the recorder and
 * _watching are touched only on the worker's thread, and the state, clock and queued requests only
 * on the session's, so no lock is needed. A timer on the worker's thread turns a capture that
 * ended by itself into the same finish as stop().
 */
#include "recorder/recording_session.h"

#include "recorder/recorder.h"

#include <QTimer>

#include <chrono>

namespace tkl
{
namespace
{

// Both threads read this one monotonic clock, so a began_at taken on the engine's thread can be
// subtracted from a time taken on the caller's, and a change of the system time can't distort the
// recorded length.
qint64 steady_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

QString session_state_name(SessionState state)
{
    switch (state) {
    case SessionState::idle:
        return QStringLiteral("idle");
    case SessionState::starting:
        return QStringLiteral("starting");
    case SessionState::recording:
        return QStringLiteral("recording");
    case SessionState::pausing:
        return QStringLiteral("pausing");
    case SessionState::paused:
        return QStringLiteral("paused");
    case SessionState::resuming:
        return QStringLiteral("resuming");
    case SessionState::finishing:
        return QStringLiteral("finishing");
    }
    return {};
}

RecordingSession::RecordingSession(RecorderPlatform platform, QObject *parent)
    : QObject(parent), _recorder(std::make_unique<Recorder>(std::move(platform)))
{
    _thread.setObjectName(QStringLiteral("recording engine"));
    // Has no parent because moveToThread() refuses an object that has one; the deleteLater tied to
    // finished frees it instead.
    _worker = new QObject;
    _worker->moveToThread(&_thread);
    connect(&_thread, &QThread::finished, _worker, &QObject::deleteLater);
    _thread.start();
    QMetaObject::invokeMethod(
        _worker,
        [this] {
            // Created by code running on the worker's thread, because a QTimer fires in the thread
            // it lives in and can be started only from there.
            auto *timer = new QTimer(_worker);
            connect(timer, &QTimer::timeout, _worker, [this] { _watch_capture(); });
            timer->start(WATCH_INTERVAL_MS);
        },
        Qt::QueuedConnection);
}

RecordingSession::~RecordingSession()
{
    // Runs after every step already posted, so a finishing MP4 is completed.
    QMetaObject::invokeMethod(
        _worker,
        [this] {
            _watching = false;
            for (QTimer *timer : _worker->findChildren<QTimer *>())
                timer->stop();
            // Ends the recorder on the thread that used it, not with the other members on the
            // caller's thread.
            _recorder.reset();
            _thread.quit();
        },
        Qt::QueuedConnection);
    // The posted steps use members of this object, so it must not go away before the thread has
    // ended. Results still queued for the session are dropped with it: a save completed here emits
    // no signal.
    _thread.wait();
}

CommandOutcome RecordingSession::start(const RecordingRequest &request)
{
    switch (_state) {
    case SessionState::idle:
        _begin_start(request);
        return CommandOutcome::begun;
    case SessionState::finishing:
        _queued_start = request;
        return CommandOutcome::queued;
    default:
        return CommandOutcome::refused;
    }
}

CommandOutcome RecordingSession::toggle_pause()
{
    switch (_state) {
    case SessionState::recording:
        _begin_pause();
        return CommandOutcome::begun;
    case SessionState::paused:
        _begin_resume();
        return CommandOutcome::begun;
    default:
        return CommandOutcome::ignored;
    }
}

CommandOutcome RecordingSession::stop()
{
    switch (_state) {
    case SessionState::recording:
    case SessionState::paused:
        _begin_finish();
        return CommandOutcome::begun;
    case SessionState::starting:
    case SessionState::pausing:
    case SessionState::resuming:
        _stop_queued = true;
        return CommandOutcome::queued;
    case SessionState::idle:
    case SessionState::finishing:
        break;
    }
    return CommandOutcome::ignored;
}

// Adds the running stretch, up to now or to the frozen moment, to the ended ones. With 5000 ms
// ended and a stretch begun at 20000 and frozen at 23000, the answer stays 8000 however long the
// pause step takes.
qint64 RecordingSession::recorded_ms() const
{
    if (_stretch_began < 0)
        return _recorded_ms;
    const qint64 until = _stretch_frozen >= 0 ? _stretch_frozen : steady_ms();
    return _recorded_ms + std::max<qint64>(0, until - _stretch_began);
}

// Steps posted earlier run first. Capturing by reference works because the call returns only after
// `work` has run; it must not be made on the engine's own thread, which would wait for itself.
void RecordingSession::inspect(const std::function<void(Recorder &)> &work)
{
    QMetaObject::invokeMethod(
        _worker, [&] { work(*_recorder); }, Qt::BlockingQueuedConnection);
}

void RecordingSession::_post(Step step, Done done)
{
    QMetaObject::invokeMethod(
        _worker,
        [this, step = std::move(step), done = std::move(done)] {
            StepResult result;
            try {
                step(*_recorder, result);
            } catch (const Declined &e) {
                result.error = e.message();
                result.declined = true;
            } catch (const Error &e) {
                result.error = e.message();
            } catch (const std::exception &e) {
                result.error = QString::fromLocal8Bit(e.what());
            }
            // Read whether or not the step failed, so that the done halves can follow the state
            // the engine is really in.
            result.engine_paused = _recorder->paused();
            QMetaObject::invokeMethod(
                this, [done, result] { done(result); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void RecordingSession::_set_state(SessionState state)
{
    if (_state == state)
        return;
    _state = state;
    emit state_changed(state);
}

void RecordingSession::_begin_start(const RecordingRequest &request)
{
    // The clock is reset before the state change is signalled, so a slot reading recorded_ms()
    // already gets 0.
    _recorded_ms = 0;
    _stretch_began = -1;
    _stretch_frozen = -1;
    _stop_queued = false;
    _set_state(SessionState::starting);
    _post(
        [this, request](Recorder &engine, StepResult &result) {
            result.output_path =
                engine.start(request.target, request.save_dir, request.fps, request.microphone,
                             request.system_audio, request.mouse_visible, request.x11_window);
            // Taken once the engine's start has returned, so the time spent starting isn't
            // counted.
            result.began_at = steady_ms();
            _watching = true;
        },
        [this](const StepResult &result) {
            if (result.error) {
                // Nothing is left to stop, so a stop queued during the start is dropped.
                _stop_queued = false;
                _set_state(SessionState::idle);
                if (result.declined)
                    emit start_declined(*result.error);
                else
                    emit start_failed(*result.error);
                return;
            }
            _output_path = result.output_path;
            _stretch_began = result.began_at;
            _set_state(SessionState::recording);
            emit started(_output_path);
            _run_queued_stop();
        });
}

void RecordingSession::_begin_pause()
{
    _stretch_frozen = steady_ms();
    _set_state(SessionState::pausing);
    _post(
        [this](Recorder &engine, StepResult &result) {
            // A capture that the pause ends must not be reported as lost at the next timer tick.
            _watching = false;
            try {
                engine.pause();
            } catch (...) {
                // The stretch may have ended although pause() threw, so its length is kept before
                // rethrowing, and watching goes on only if the engine isn't paused.
                result.stretch_seconds = engine.last_stretch_seconds();
                _watching = !engine.paused();
                throw;
            }
            result.stretch_seconds = engine.last_stretch_seconds();
        },
        [this](const StepResult &result) {
            // The engine's state decides, not the error: a failed pause that still left the engine
            // paused ends the stretch and emits pause_failed as well.
            if (result.engine_paused) {
                _end_stretch(result.stretch_seconds);
                _set_state(SessionState::paused);
            } else {
                // The stretch goes on, and unfreezing lets the clock take in the time the failed
                // pause lasted.
                _stretch_frozen = -1;
                _set_state(SessionState::recording);
            }
            if (result.error)
                emit pause_failed(*result.error);
            else
                emit paused_changed(true);
            _run_queued_stop();
        });
}

void RecordingSession::_begin_resume()
{
    _set_state(SessionState::resuming);
    _post(
        [this](Recorder &engine, StepResult &result) {
            engine.resume();
            result.began_at = steady_ms();
            _watching = true;
        },
        [this](const StepResult &result) {
            // No stretch is open here, so a resume that leaves the engine paused leaves the clock
            // unchanged.
            if (result.engine_paused) {
                _set_state(SessionState::paused);
            } else {
                _stretch_began = result.began_at;
                _stretch_frozen = -1;
                _set_state(SessionState::recording);
            }
            if (result.error)
                emit pause_failed(*result.error);
            else
                emit paused_changed(false);
            _run_queued_stop();
        });
}

void RecordingSession::_begin_finish()
{
    // Read before the state becomes finishing. From paused, the last stretch has already been
    // added, and ending it again would count its length twice.
    const bool stretch_running = _state == SessionState::recording;
    if (stretch_running)
        _stretch_frozen = steady_ms();
    _stop_queued = false;
    _set_state(SessionState::finishing);
    _post(
        [this](Recorder &engine, StepResult &result) {
            _watching = false;
            try {
                result.output_path = engine.stop();
            } catch (...) {
                result.stretch_seconds = engine.last_stretch_seconds();
                throw;
            }
            result.stretch_seconds = engine.last_stretch_seconds();
            result.notice = engine.stop_notice();
        },
        [this, stretch_running](const StepResult &result) {
            if (stretch_running)
                _end_stretch(result.stretch_seconds);
            _set_state(SessionState::idle);
            if (result.error)
                emit save_failed(*result.error);
            else if (!result.notice.isEmpty())
                emit save_notice(result.notice);
            if (!result.error)
                emit saved(result.output_path);
            // A slot of the signals above may already have begun another recording, so the state
            // is tested again.
            if (_queued_start && _state == SessionState::idle) {
                // Copied and cleared first, because _begin_start() emits state_changed and its
                // slots should no longer find a start queued.
                const RecordingRequest next = *_queued_start;
                _queued_start.reset();
                _begin_start(next);
            }
        });
}

void RecordingSession::_run_queued_stop()
{
    if (!_stop_queued)
        return;
    _stop_queued = false;
    if (_state == SessionState::recording || _state == SessionState::paused)
        _begin_finish();
}

void RecordingSession::_end_stretch(std::optional<double> seconds)
{
    // The stream's own length when it can be read, else the clock's.
    const qint64 measured = recorded_ms() - _recorded_ms;
    // `measured` has to be taken before this changes. With 5000 ms ended, 3040 ms on the clock and
    // a stream of 2.987 s, the total becomes 7987, not 8040.
    _recorded_ms += seconds ? qRound64(*seconds * 1000.0) : measured;
    _stretch_began = -1;
    _stretch_frozen = -1;
}

void RecordingSession::_watch_capture()
{
    if (!_watching || !_recorder || !_recorder->capture_ended())
        return;
    // Cleared so that one loss is reported once, not at each tick.
    _watching = false;
    const QString reason = _recorder->capture_end_reason();
    QMetaObject::invokeMethod(
        this, [this, reason] { _on_capture_lost(reason); }, Qt::QueuedConnection);
}

void RecordingSession::_on_capture_lost(const QString &reason)
{
    if (_state != SessionState::recording)
        return; // the step under way meets the ended capture itself
    _begin_finish();
    emit capture_lost(reason);
}

} // namespace tkl
