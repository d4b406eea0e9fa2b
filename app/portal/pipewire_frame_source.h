#pragma once

#include "platform/video_frame.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tkl::portal
{

// The pictures of one PipeWire video stream, such as a screen cast's node,
// in shared-memory buffers of 32-bit BGRx, BGRA, RGBx or RGBA pixels (no
// DMA-BUF: the producer converts or copies into memory we can read).
//
// start() connects on the given descriptor (the portal's
// OpenPipeWireRemote) to the node and returns; from then on each picture is
// handed to the frame callback on the stream's own thread, one at a time,
// its pixels valid during the call only. stop() (also the destructor) waits
// until no callback runs and none will. When the stream ends or fails
// without stop(), ended() is emitted once with a Korean message (a queued
// signal: it reaches receivers on their own thread) and no frame follows.
//
//   PipeWireFrameSource source([&](const VideoFrame &frame) { encoder.write(frame); });
//   connect(&source, &PipeWireFrameSource::ended, this, &Back::stream_ended);
//   source.start(fd.release(), stream.node_id); // throws Error
class PipeWireFrameSource : public QObject
{
    Q_OBJECT

public:
    using FrameCallback = std::function<void(const VideoFrame &)>;

    explicit PipeWireFrameSource(FrameCallback on_frame, QObject *parent = nullptr);
    ~PipeWireFrameSource() override;

    // Connects to PipeWire through `fd` (owned from now on, closed also when
    // this fails) and asks for node `node_id`'s pictures. Throws Error with
    // a Korean message when PipeWire cannot be reached. Once per source.
    void start(int fd, quint32 node_id);
    void stop();

    // The size and pixel format agreed with the producer; absent before its
    // first format.
    struct Format {
        QSize size;
        PixelFormat pixels = PixelFormat::bgrx;
        double fps = 0; // the producer's nominal rate; 0 when it gave none
    };
    std::optional<Format> format() const;

Q_SIGNALS:
    void ended(const QString &message);

public:
    struct Stream; // PipeWire's objects and the stream's state

private:
    std::unique_ptr<Stream> _stream;
};

} // namespace tkl::portal
