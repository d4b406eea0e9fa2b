#include "recorder/recorder_backend.h"

namespace tkl
{

std::unique_ptr<RecorderBackend> make_recorder_backend(const RecorderPlatform &platform)
{
    return platform.capture == ScreenCaptureBackend::macos_screencapture ? make_macos_segment_backend()
                                                                         : make_ffmpeg_capture_backend();
}

} // namespace tkl
