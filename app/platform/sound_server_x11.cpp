// Linux: the sound server through the PulseAudio protocol (PulseAudio itself,
// or PipeWire's pulse service). FFmpeg's `pulse` input records; the check
// asks the server once, with libpulse, without ever starting a server.
//
// libpulse is loaded when the server is first asked, not with the program:
// with what it needs (libsndfile and its codecs) it is a dozen libraries
// that every start would otherwise map and relocate.

#include "platform/shared_library.h"
#include "platform/sound_server.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include <QDeadlineTimer>
#include <QLoggingCategory>

namespace tkl::platform
{
namespace
{

Q_LOGGING_CATEGORY(lc_sound, "tkl.platform.sound")

constexpr int CHECK_TIMEOUT_MS = 1500;

// The server's own names for the default input and the monitor of the
// default output, followed at the moment FFmpeg connects.
constexpr const char *DEFAULT_SOURCE = "@DEFAULT_SOURCE@";
constexpr const char *DEFAULT_MONITOR = "@DEFAULT_MONITOR@";

// The list is expanded twice in Pulse: once to declare a pointer for each name and once to look
// each name up. Calls go through those pointers, so a further libpulse function needs its name
// here before it can be used.
#define TKL_PULSE_FUNCTIONS(X)                                                                               \
    X(pa_context_connect)                                                                                    \
    X(pa_context_disconnect)                                                                                 \
    X(pa_context_errno)                                                                                      \
    X(pa_context_get_server_info)                                                                            \
    X(pa_context_get_sink_info_by_name)                                                                      \
    X(pa_context_get_source_info_by_name)                                                                    \
    X(pa_context_get_state)                                                                                  \
    X(pa_context_new)                                                                                        \
    X(pa_context_unref)                                                                                      \
    X(pa_mainloop_dispatch)                                                                                  \
    X(pa_mainloop_free)                                                                                      \
    X(pa_mainloop_get_api)                                                                                   \
    X(pa_mainloop_new)                                                                                       \
    X(pa_mainloop_poll)                                                                                      \
    X(pa_mainloop_prepare)                                                                                   \
    X(pa_operation_cancel)                                                                                   \
    X(pa_operation_unref)                                                                                    \
    X(pa_strerror)

// The functions of libpulse this file calls.
struct Pulse {
    TKL_PULSE_FUNCTIONS(TKL_LIBRARY_POINTER)
    bool loaded = false;

    // The macro uses the names `library`, `functions` and `all` literally, so the parameters and
    // the local must keep them. A missing symbol clears `all`, but the remaining lookups still
    // run, since the assignment stands to the left of `&& all`.
    static bool bind(const SharedLibrary &library, Pulse &functions)
    {
        bool all = true;
        TKL_PULSE_FUNCTIONS(TKL_LIBRARY_BIND)
        return all;
    }
};

// The first call loads the library and later calls return the same table, even after a failed
// load, so a failure is not retried while the program runs.
const Pulse &pulse()
{
    return library_functions<Pulse>(QStringLiteral("libpulse.so.0"), lc_sound);
}

// What one round of questions to the server found.
struct Answers {
    bool server_info = false;
    std::string default_sink;
    std::string default_source;
    bool sink_found = false;
    bool source_found = false;
    bool source_is_monitor = false;
    // Requests whose final callback has not come: set to 1 before each request and brought back to
    // 0 by the callback, which ends wait_for.
    int pending = 0;
};

// Owns one main loop and one context for the length of a single check. The loop has no thread of
// its own: callbacks run inside iterate(), on the caller's thread, so Answers needs no lock. One
// deadline covers connecting and the later questions together; if connecting takes 600 ms, 900 ms
// are left for the rest.
class Connection
{
public:
    Connection() : _deadline(CHECK_TIMEOUT_MS)
    {
        // Without libpulse both pointers stay null, which connect() reports as a failure. The
        // table's functions must not be called then, as its pointers can be null.
        if (!pulse().loaded)
            return;
        _loop = pulse().pa_mainloop_new();
        if (_loop)
            _context = pulse().pa_context_new(pulse().pa_mainloop_get_api(_loop), "TarnwickLabQK");
    }
    ~Connection()
    {
        // The context uses the loop's API, so it goes first and the loop last.
        if (_context) {
            pulse().pa_context_disconnect(_context);
            pulse().pa_context_unref(_context);
        }
        if (_loop)
            pulse().pa_mainloop_free(_loop);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Connects to the server the environment names (PULSE_SERVER, the
    // user's runtime folder, ...), never starting one.
    bool connect()
    {
        if (!_context || pulse().pa_context_connect(_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        // The connect call only starts the attempt. The state then advances as the loop turns,
        // until it is ready, has failed or the deadline passes.
        while (true) {
            const pa_context_state_t state = pulse().pa_context_get_state(_context);
            if (state == PA_CONTEXT_READY)
                return true;
            if (!PA_CONTEXT_IS_GOOD(state) || !iterate())
                return false;
        }
    }

    // Runs the loop until every callback of `answers` has come.
    bool wait_for(const Answers &answers)
    {
        while (answers.pending > 0) {
            // After a lost connection the callback may never come, so the state is looked at
            // before each turn instead of waiting out the deadline.
            if (!PA_CONTEXT_IS_GOOD(pulse().pa_context_get_state(_context)) || !iterate())
                return false;
        }
        return true;
    }

    pa_context *context() const { return _context; }

private:
    // One turn of the loop, bounded by what is left of the deadline.
    bool iterate()
    {
        const qint64 left_ms = _deadline.remainingTime();
        if (left_ms <= 0)
            return false;
        // prepare takes its timeout in microseconds: 1500 ms left become 1500000, which fits an
        // int. It limits how long poll may block, and dispatch then runs the callbacks.
        if (pulse().pa_mainloop_prepare(_loop, static_cast<int>(left_ms * 1000)) < 0 ||
            pulse().pa_mainloop_poll(_loop) < 0 || pulse().pa_mainloop_dispatch(_loop) < 0)
            return false;
        return true;
    }

    pa_mainloop *_loop = nullptr;
    pa_context *_context = nullptr;
    QDeadlineTimer _deadline;
};

void on_server_info(pa_context *, const pa_server_info *info, void *data)
{
    auto *answers = static_cast<Answers *>(data);
    if (info) {
        answers->server_info = true;
        answers->default_sink = info->default_sink_name ? info->default_sink_name : "";
        answers->default_source = info->default_source_name ? info->default_source_name : "";
    }
    // Counted down for a null `info` too: the request has failed, but the wait must end, and
    // server_info stays false.
    --answers->pending;
}

void on_sink_info(pa_context *, const pa_sink_info *info, int eol, void *data)
{
    auto *answers = static_cast<Answers *>(data);
    if (info)
        answers->sink_found = true;
    // A lookup calls back with the record and `eol` 0, then once more with `eol` positive; an
    // error such as an unknown name gives a negative `eol` and no record. Only the closing call
    // counts down, so pending stays 1 after the record and reaches 0 at the end.
    if (eol)
        --answers->pending;
}

void on_source_info(pa_context *, const pa_source_info *info, int eol, void *data)
{
    auto *answers = static_cast<Answers *>(data);
    if (info) {
        answers->source_found = true;
        // A source that belongs to no sink has PA_INVALID_INDEX here; any other index means it
        // replays that sink's output.
        answers->source_is_monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    }
    if (eol)
        --answers->pending;
}

// Waits for `operation` (which may be null when the request failed).
bool finish(Connection &connection, pa_operation *operation, Answers &answers)
{
    if (!operation)
        return false;
    const bool done = connection.wait_for(answers);
    // The callback holds a pointer to the caller's Answers, which is about to go out of scope, so
    // an unfinished request is cancelled before returning.
    if (!done)
        pulse().pa_operation_cancel(operation);
    pulse().pa_operation_unref(operation);
    return done;
}

class PulseSoundServer : public SoundServer
{
public:
    SoundCheck check(bool microphone, bool system_audio) override
    {
        SoundCheck result;
        // Nothing wanted means nothing missing, and libpulse is not even loaded.
        if (!microphone && !system_audio)
            return result;
        // Without an answer, whatever was wanted counts as missing, so ok() is false.
        const auto unreachable = [&] {
            result.server_reachable = false;
            result.microphone_missing = microphone;
            result.system_audio_missing = system_audio;
            return result;
        };
        Connection connection;
        if (!connection.connect()) {
            qCInfo(lc_sound) << "no sound server:"
                             << (connection.context()
                                     ? pulse().pa_strerror(pulse().pa_context_errno(connection.context()))
                                     : "no main loop");
            return unreachable();
        }
        Answers answers;
        answers.pending = 1;
        if (!finish(connection,
                    pulse().pa_context_get_server_info(connection.context(), on_server_info, &answers),
                    answers) ||
            !answers.server_info)
            return unreachable();

        // A server without an input reports a monitor (or nothing) as its
        // default source: that would record the computer's sound, not a
        // microphone.
        if (microphone && !answers.default_source.empty()) {
            answers.pending = 1;
            if (!finish(connection,
                        pulse().pa_context_get_source_info_by_name(
                            connection.context(), answers.default_source.c_str(), on_source_info, &answers),
                        answers))
                return unreachable();
        }
        if (system_audio && !answers.default_sink.empty()) {
            answers.pending = 1;
            if (!finish(connection,
                        pulse().pa_context_get_sink_info_by_name(
                            connection.context(), answers.default_sink.c_str(), on_sink_info, &answers),
                        answers))
                return unreachable();
        }
        // An empty default name skipped its lookup above, so the found flag is still false and the
        // sound counts as missing. With a monitor as the default source, source_found is true but
        // the microphone is still missing.
        result.microphone_missing = microphone && (!answers.source_found || answers.source_is_monitor);
        result.system_audio_missing = system_audio && !answers.sink_found;
        qCInfo(lc_sound) << "sound server: default source" << answers.default_source.c_str() << "default sink"
                         << answers.default_sink.c_str() << "microphone missing" << result.microphone_missing
                         << "system sound missing" << result.system_audio_missing;
        return result;
    }

    // Built from the wanted flags alone, without asking the server; check() is what tells whether
    // there is something to record.
    QList<SoundInput> inputs(bool microphone, bool system_audio) const override
    {
        QList<SoundInput> list;
        if (microphone)
            list.append({QStringLiteral("pulse"), QString::fromLatin1(DEFAULT_SOURCE)});
        if (system_audio)
            list.append({QStringLiteral("pulse"), QString::fromLatin1(DEFAULT_MONITOR)});
        return list;
    }
};

} // namespace

// Makes no connection; a check() that needs the server opens and closes its own.
std::unique_ptr<SoundServer> make_sound_server()
{
    return std::make_unique<PulseSoundServer>();
}

} // namespace tkl::platform
