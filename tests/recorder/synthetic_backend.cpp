/*
 * Builds the FFmpeg capture back end with a generated moving test picture as its input, so only
 * the input arguments differ from a screen capture; size and rate are filled in from each request.
 */
#include "synthetic_backend.h"

#include "recorder/ffmpeg_capture_backend.h"

namespace tkl::test
{

std::unique_ptr<RecorderBackend> make_synthetic_backend(RecordingContext &context)
{
    const ffmpeg_commands::PictureInput test_picture = [](const ffmpeg_commands::PictureRequest &request) {
        // Real time, as a screen delivers it.
        return QStringList{QStringLiteral("-re"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                           QStringLiteral("-i"),
                           QStringLiteral("testsrc2=size=%1:rate=%2").arg(request.size, request.rate)};
    };
    return std::make_unique<FfmpegCaptureBackend>(context, test_picture);
}

} // namespace tkl::test
