#pragma once

// A recording back end for tests that records no screen: FFmpeg's test
// picture (testsrc2) at the target's size, through the same stretches, join
// and validation as the FFmpeg capture. It needs no display, so the engine,
// the session and the main window can record for real anywhere.

#include "recorder/recorder_backend.h"

namespace tkl::test
{

// The factory to put into RecorderPlatform::make_backend (or a bundle's).
std::unique_ptr<RecorderBackend> make_synthetic_backend(RecordingContext &context);

} // namespace tkl::test
