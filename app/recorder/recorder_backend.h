#pragma once

// The two ways the engine captures the screen, behind one interface: the
// FFmpeg capture (Windows, Linux; recorder_ffmpeg.cpp) and the macOS segment
// back end (screencapture and tkl_system_audio; recorder_macos.cpp). A back
// end carries no state of its own: it drives the Recorder it is given, whose
// files and children it shares with every back end.

#include "recorder/recorder_platform.h"

#include <QString>

#include <memory>

namespace tkl
{

class Recorder;

class RecorderBackend
{
public:
    virtual ~RecorderBackend() = default;

    // "ffmpeg" or "macos_screencapture": the name in logs and the test view.
    virtual QString name() const = 0;
    // Starts the first stretch once the recording's names and target are set.
    virtual void start(Recorder &engine) = 0;
    // End the running stretch, start the next one. Each returns once the
    // step is done; both do nothing when already in the wanted state.
    virtual void pause(Recorder &engine) = 0;
    virtual void resume(Recorder &engine) = 0;
    // Ends the recording and writes the finished movie to the engine's
    // hidden output name, validated.
    virtual void finish(Recorder &engine) = 0;
};

std::unique_ptr<RecorderBackend> make_ffmpeg_capture_backend();
std::unique_ptr<RecorderBackend> make_macos_segment_backend();

// The back end of the platform's capture: macOS segments for screencapture,
// FFmpeg for every other (which refuses a system it can't capture).
std::unique_ptr<RecorderBackend> make_recorder_backend(const RecorderPlatform &platform);

} // namespace tkl
