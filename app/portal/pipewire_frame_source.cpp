/*
 * Reads pictures from a PipeWire node and hands them to a callback on a loop thread it creates
 * itself. start() builds the chain of loop, context, core, registry and stream, and stop() takes
 * it down, both under the loop's lock wherever the running thread could touch the same objects.
 * The negotiated format is stored first and each later buffer is read by it, so a picture without
 * a format is dropped. Failures seen by the stream, core and registry listeners all meet in
 * Stream::end(), which reports only the first.
 */
#include "portal/pipewire_frame_source.h"

#include "platform/error.h"
#include "platform/shared_library.h"
#include "portal/log.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/utils/result.h>

#include <array>
#include <mutex>
#include <time.h>

namespace tkl::portal
{

// The listeners get this object's address as their data, so it must stay in one place in memory
// until stop() has removed them.
struct PipeWireFrameSource::Stream {
    PipeWireFrameSource *owner = nullptr;
    FrameCallback on_frame;
    quint32 node_id = 0;

    pw_thread_loop *loop = nullptr;
    pw_context *context = nullptr;
    pw_core *core = nullptr;
    pw_registry *registry = nullptr;
    pw_stream *stream = nullptr;
    spa_hook core_listener{};
    spa_hook registry_listener{};
    spa_hook stream_listener{};

    // On the loop's thread only.
    bool stopping = false;
    // Set by the first failure and never cleared; on_process() checks it, so that no picture
    // follows the signal.
    bool ended = false;

    // The format is written on the loop's thread and read by format() on the caller's, which does
    // not take the loop's lock.
    mutable std::mutex format_mutex;
    std::optional<Format> format;

    // Tells the owner, once, that the stream is over.
    void end(const QString &message)
    {
        // One lost connection can reach several listeners, say as a core error and then as an
        // unconnected stream; the first message wins. The disconnect in stop() changes the state
        // too, and `stopping` keeps that from being reported as a failure.
        if (stopping || ended)
            return;
        ended = true;
        qCWarning(portal_log).noquote() << "the PipeWire stream ended:" << message;
        // Emitted on the loop's thread, so a directly connected slot would run there and must not
        // call stop().
        Q_EMIT owner->ended(message);
    }
};

namespace
{

// libpipewire is loaded when a screen cast is first read, not with the
// program.
#define TKL_PIPEWIRE_FUNCTIONS(X)                                                                            \
    X(pw_context_connect_fd)                                                                                 \
    X(pw_context_destroy)                                                                                    \
    X(pw_context_new)                                                                                        \
    X(pw_core_disconnect)                                                                                    \
    X(pw_init)                                                                                               \
    X(pw_properties_new)                                                                                     \
    X(pw_proxy_destroy)                                                                                      \
    X(pw_stream_add_listener)                                                                                \
    X(pw_stream_connect)                                                                                     \
    X(pw_stream_dequeue_buffer)                                                                              \
    X(pw_stream_destroy)                                                                                     \
    X(pw_stream_disconnect)                                                                                  \
    X(pw_stream_new)                                                                                         \
    X(pw_stream_queue_buffer)                                                                                \
    X(pw_stream_state_as_string)                                                                             \
    X(pw_stream_update_params)                                                                               \
    X(pw_thread_loop_destroy)                                                                                \
    X(pw_thread_loop_get_loop)                                                                               \
    X(pw_thread_loop_lock)                                                                                   \
    X(pw_thread_loop_new)                                                                                    \
    X(pw_thread_loop_start)                                                                                  \
    X(pw_thread_loop_stop)                                                                                   \
    X(pw_thread_loop_unlock)

// The list of names is expanded twice, here for the members and in bind() to fill them, so a new
// function needs one entry in the list.
struct PipeWire {
    TKL_PIPEWIRE_FUNCTIONS(TKL_LIBRARY_POINTER)
    bool loaded = false;

    static bool bind(const platform::SharedLibrary &library, PipeWire &functions)
    {
        bool all = true;
        TKL_PIPEWIRE_FUNCTIONS(TKL_LIBRARY_BIND)
        return all;
    }
};

// start() is the one place that checks `loaded`: the callbacks can run only after it, and stop()
// returns before its first library call when there is no loop.
const PipeWire &pipewire()
{
    return platform::library_functions<PipeWire>(QStringLiteral("libpipewire-0.3.so.0"), portal_log);
}

using Stream = PipeWireFrameSource::Stream;
using Format = PipeWireFrameSource::Format;

// Covers the four formats that enum_format() offers. One added there needs a case here too, or
// on_param_changed() ends the stream.
std::optional<PixelFormat> pixel_format(spa_video_format format)
{
    switch (format) {
    case SPA_VIDEO_FORMAT_BGRx:
        return PixelFormat::bgrx;
    case SPA_VIDEO_FORMAT_BGRA:
        return PixelFormat::bgra;
    case SPA_VIDEO_FORMAT_RGBx:
        return PixelFormat::rgbx;
    case SPA_VIDEO_FORMAT_RGBA:
        return PixelFormat::rgba;
    default:
        return std::nullopt;
    }
}

// 2 s and 5 ns give 2000000005. The seconds are widened before the multiplication, which would
// overflow 32 bits. This clock does not jump when the wall clock is set, so differences between
// frames hold.
qint64 monotonic_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void on_param_changed(void *data, uint32_t id, const spa_pod *param)
{
    auto *s = static_cast<Stream *>(data);
    // A null format means that it was cleared; the last one is kept, and format() goes on
    // returning it.
    if (id != SPA_PARAM_Format || !param)
        return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0)
        return;
    const auto pixels = pixel_format(info.format);
    // The stream is not disconnected here: with `ended` set, on_process() hands buffers straight
    // back until the owner calls stop().
    if (!pixels) {
        s->end(QStringLiteral("화면 녹화 스트림의 픽셀 형식을 읽을 수 없습니다 (%1).").arg(int(info.format)));
        return;
    }
    // A rate of 30000/1001 gives about 29.97; a denominator of 0 gives 0 instead of a division by
    // zero.
    Format format{QSize(int(info.size.width), int(info.size.height)), *pixels,
                  info.framerate.denom ? double(info.framerate.num) / info.framerate.denom : 0.0};
    qCInfo(portal_log) << "PipeWire stream format:" << format.size << int(info.format) << format.fps << "fps";
    {
        std::lock_guard lock(s->format_mutex);
        s->format = format;
    }
    // Buffers in memory we can map: plain memory or a memfd, never DMA-BUF.
    std::array<uint8_t, 256> buffer{};
    // The finished pod lies in this stack buffer and `params` points into it, so the buffer must
    // outlive the update call.
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer.data(), uint32_t(buffer.size()));
    // A mask with one bit per SPA_DATA type: types 1 and 2 give 2 | 4 = 6, and the producer may
    // pick either.
    const int data_types = (1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd);
    const spa_pod *params[] = {static_cast<const spa_pod *>(
        spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
                                   SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(data_types)))};
    pipewire().pw_stream_update_params(s->stream, params, 1);
}

void on_process(void *data)
{
    auto *s = static_cast<Stream *>(data);
    // Only the newest picture counts; older ones still queued go back.
    pw_buffer *newest = nullptr;
    // With three buffers waiting, the first two go back as their successors come out and the third
    // is kept. A slow callback thus skips pictures instead of falling further behind.
    while (pw_buffer *next = pipewire().pw_stream_dequeue_buffer(s->stream)) {
        if (newest)
            pipewire().pw_stream_queue_buffer(s->stream, newest);
        newest = next;
    }
    if (!newest)
        return;
    // Copied, so that the mutex is free during the callback: a callback that calls format() would
    // otherwise deadlock.
    std::optional<Format> format;
    {
        std::lock_guard lock(s->format_mutex);
        format = s->format;
    }
    const spa_buffer *buffer = newest->buffer;
    const spa_data *plane = buffer->n_datas > 0 ? &buffer->datas[0] : nullptr;
    // Leaves out buffers without a usable picture: no mapped memory, an empty chunk, or one that
    // the producer marked as corrupted.
    if (!s->ended && format && plane && plane->data && plane->chunk && plane->chunk->size > 0 &&
        !(plane->chunk->flags & SPA_CHUNK_FLAG_CORRUPTED)) {
        // Without a positive stride the rows are taken as packed: 1920 pixels of 4 bytes give
        // 7680.
        const qsizetype stride = plane->chunk->stride > 0 ? plane->chunk->stride : format->size.width() * 4;
        const qsizetype needed = stride * format->size.height();
        // Keeps the callback from reading past the mapped memory. 1920x1080 at stride 7680 needs
        // 8294400 bytes after the offset; a plane with less is skipped without ending the stream.
        if (plane->chunk->offset + needed <= plane->maxsize) {
            VideoFrame frame;
            frame.pixels = static_cast<const uchar *>(plane->data) + plane->chunk->offset;
            frame.stride = stride;
            frame.format = format->pixels;
            frame.size = format->size;
            // The time the picture was taken from the queue, not one given by the producer.
            frame.timestamp_ns = monotonic_ns();
            s->on_frame(frame);
        }
    }
    // Reached whether or not the picture was used, since a buffer held back is lost to the
    // producer. The callback has returned by now, so its pixels may be overwritten.
    pipewire().pw_stream_queue_buffer(s->stream, newest);
}

// Error and unconnected are the states that mean no more pictures; the others, such as paused or
// streaming, only leave a debug line.
void on_state_changed(void *data, pw_stream_state old, pw_stream_state state, const char *error)
{
    auto *s = static_cast<Stream *>(data);
    qCDebug(portal_log) << "PipeWire stream:" << pipewire().pw_stream_state_as_string(old) << "->"
                        << pipewire().pw_stream_state_as_string(state);
    if (state == PW_STREAM_STATE_ERROR)
        s->end(QStringLiteral("화면 녹화 스트림에 오류가 생겼습니다: ") +
               QString::fromUtf8(error ? error : "?"));
    else if (state == PW_STREAM_STATE_UNCONNECTED)
        s->end(QStringLiteral("화면 녹화 스트림의 연결이 끊겼습니다."));
}

// An error names the object it concerns, and only one on the core itself is taken as a lost
// connection. `result` is a negative errno value, as spa_strerror() expects.
void on_core_error(void *data, uint32_t id, int, int result, const char *message)
{
    auto *s = static_cast<Stream *>(data);
    if (id == PW_ID_CORE)
        s->end(QStringLiteral("PipeWire와의 연결이 끊겼습니다: %1 (%2)")
                   .arg(QString::fromUtf8(message ? message : "?"), QString::fromUtf8(spa_strerror(result))));
}

// A node can vanish while the connection to PipeWire stays up, which the core listener would not
// report. The registry announces each removed object, and the id picks out ours.
void on_global_remove(void *data, uint32_t id)
{
    auto *s = static_cast<Stream *>(data);
    if (id == s->node_id)
        s->end(QStringLiteral("녹화하던 화면 스트림이 끝났습니다. 데스크톱에서 화면 공유가 중지되었을 수 "
                              "있습니다."));
}

// The library keeps a pointer to this table, not a copy, so it must outlive the listener. Events
// left null are skipped.
const pw_stream_events STREAM_EVENTS = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = on_state_changed;
    events.param_changed = on_param_changed;
    events.process = on_process;
    return events;
}();

const pw_core_events CORE_EVENTS = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = on_core_error;
    return events;
}();

const pw_registry_events REGISTRY_EVENTS = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global_remove = on_global_remove;
    return events;
}();

// The formats offered: 32-bit pixels in memory, any size and rate.
const spa_pod *enum_format(spa_pod_builder &builder)
{
    // Each range is given below as default, minimum and maximum. The minimum rate of 0/1 admits
    // producers with a variable rate.
    spa_rectangle default_size{1920, 1080};
    spa_rectangle min_size{1, 1};
    spa_rectangle max_size{16384, 16384};
    spa_fraction default_rate{30, 1};
    spa_fraction min_rate{0, 1};
    spa_fraction max_rate{1000, 1};
    // The enum's first value is the default and is repeated among the choices, hence 5 values for
    // four formats. The result points into the builder's buffer, which the caller must keep until
    // the stream is connected.
    return static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
        SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                               SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&default_size, &min_size, &max_size),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&default_rate, &min_rate, &max_rate)));
}

} // namespace

PipeWireFrameSource::PipeWireFrameSource(FrameCallback on_frame, QObject *parent)
    : QObject(parent), _stream(std::make_unique<Stream>())
{
    _stream->owner = this;
    _stream->on_frame = std::move(on_frame);
}

// The thread must be gone before _stream is freed, as the listeners hold its address.
PipeWireFrameSource::~PipeWireFrameSource()
{
    stop();
}

void PipeWireFrameSource::start(int fd, quint32 node_id)
{
    Stream &s = *_stream;
    // A set loop marks a connected source. stop() resets it but leaves `stopping` set, which would
    // silence end(); hence one start() per source.
    if (s.loop) {
        ::close(fd);
        throw Error(QStringLiteral("화면 녹화 스트림이 이미 연결되어 있습니다."));
    }
    if (!pipewire().loaded) {
        ::close(fd);
        throw Error(QStringLiteral("PipeWire를 시작할 수 없습니다."));
    }
    pipewire().pw_init(nullptr, nullptr);
    // Set before the registry listener exists, because on_global_remove() compares with it on the
    // loop's thread.
    s.node_id = node_id;
    s.loop = pipewire().pw_thread_loop_new("tkl-screencast", nullptr);
    s.context =
        s.loop ? pipewire().pw_context_new(pipewire().pw_thread_loop_get_loop(s.loop), nullptr, 0) : nullptr;
    // A half-built chain is left to stop(), which skips the objects that are still null.
    if (!s.context || pipewire().pw_thread_loop_start(s.loop) < 0) {
        ::close(fd);
        stop();
        throw Error(QStringLiteral("PipeWire를 시작할 수 없습니다."));
    }
    // The thread runs from here on. Holding its lock keeps the listeners from firing until all
    // three are in place.
    pipewire().pw_thread_loop_lock(s.loop);
    // From this call on the descriptor belongs to PipeWire, which closes it on failure as well;
    // that is why the error path below does not.
    s.core = pipewire().pw_context_connect_fd(s.context, fd, nullptr, 0);
    if (!s.core) {
        // Saved at once, as the calls that follow may change errno.
        const int error = errno;
        // Released before stop(), which waits for the thread to finish; the thread could not
        // finish while this lock is held.
        pipewire().pw_thread_loop_unlock(s.loop);
        stop();
        throw Error(QStringLiteral("PipeWire에 연결할 수 없습니다: ") +
                    QString::fromUtf8(spa_strerror(-error)));
    }
    // An inline call through the core's interface, with no symbol to load, so it is not in the
    // function list.
    s.registry = pw_core_get_registry(s.core, PW_VERSION_REGISTRY, 0);
    // PipeWire's listener macros cast in C's way.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
    pw_core_add_listener(s.core, &s.core_listener, &CORE_EVENTS, &s);
    pw_registry_add_listener(s.registry, &s.registry_listener, &REGISTRY_EVENTS, &s);
#pragma GCC diagnostic pop

    // The stream takes over the properties, so they are not freed here.
    s.stream = pipewire().pw_stream_new(s.core, "TarnwickLabQK",
                                        pipewire().pw_properties_new(PW_KEY_MEDIA_TYPE, "Video",
                                                                     PW_KEY_MEDIA_CATEGORY, "Capture",
                                                                     PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    pipewire().pw_stream_add_listener(s.stream, &s.stream_listener, &STREAM_EVENTS, &s);
    std::array<uint8_t, 1024> buffer{};
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer.data(), uint32_t(buffer.size()));
    const spa_pod *params[] = {enum_format(builder)};
    // Mapped buffers are what gives on_process() an address to read from. A result of 0 only means
    // that connecting has begun; later failures arrive through on_state_changed().
    const int result = pipewire().pw_stream_connect(
        s.stream, PW_DIRECTION_INPUT, node_id,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    pipewire().pw_thread_loop_unlock(s.loop);
    if (result < 0) {
        stop();
        throw Error(QStringLiteral("화면 녹화 스트림(노드 %1)에 연결할 수 없습니다: %2")
                        .arg(node_id)
                        .arg(QString::fromUtf8(spa_strerror(result))));
    }
    qCInfo(portal_log) << "reading PipeWire node" << node_id;
}

// Must not be called from the frame callback, since it waits for the thread which that runs on. A
// second call finds no loop and returns.
void PipeWireFrameSource::stop()
{
    Stream &s = *_stream;
    if (!s.loop)
        return;
    // Callbacks run under this lock, so taking it waits for one in progress.
    pipewire().pw_thread_loop_lock(s.loop);
    s.stopping = true;
    if (s.stream) {
        pipewire().pw_stream_disconnect(s.stream);
        // Each hook is unlinked before its object is destroyed, because it hangs in a list that
        // belongs to the object.
        spa_hook_remove(&s.stream_listener);
        pipewire().pw_stream_destroy(s.stream);
        s.stream = nullptr;
    }
    if (s.registry) {
        spa_hook_remove(&s.registry_listener);
        // The registry is a proxy on the core's connection, so it goes before the core.
        pipewire().pw_proxy_destroy(reinterpret_cast<pw_proxy *>(s.registry));
        s.registry = nullptr;
    }
    if (s.core) {
        spa_hook_remove(&s.core_listener);
        pipewire().pw_core_disconnect(s.core);
        s.core = nullptr;
    }
    // The thread needs the lock to leave its loop, and pw_thread_loop_stop() waits for that;
    // holding it here would deadlock.
    pipewire().pw_thread_loop_unlock(s.loop);
    pipewire().pw_thread_loop_stop(s.loop);
    // The context uses the loop, so it goes after the thread has stopped and before the loop is
    // destroyed.
    if (s.context)
        pipewire().pw_context_destroy(s.context);
    pipewire().pw_thread_loop_destroy(s.loop);
    s.context = nullptr;
    s.loop = nullptr;
}

// Returns a copy of the last agreed format, also after the stream has ended or been stopped.
std::optional<PipeWireFrameSource::Format> PipeWireFrameSource::format() const
{
    std::lock_guard lock(_stream->format_mutex);
    return _stream->format;
}

} // namespace tkl::portal
