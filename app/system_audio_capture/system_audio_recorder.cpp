/*
 * Drives the capture frameworks through starting, receiving samples and stopping, and turns their
 * failures into CaptureFailure texts. The start builds writer, input and stream in that order;
 * samples then arrive through on_sample_buffer, and the first usable one opens the writer's
 * session. The stop depends on whether that session was opened: the file is finished if so and
 * cancelled if not. The `_has_` flags tell the sample handler and the stop how far the start came.
 */
#include "system_audio_capture/system_audio_recorder.h"

#include <cstdio>
#include <fstream>
#include <utility>

namespace tkl::sysaudio
{

std::string describe(CaptureHelperError error, const std::string &payload)
{
    switch (error) {
    case CaptureHelperError::writerCreation:
        return "Unable to create audio writer: " + payload;
    case CaptureHelperError::writerStart:
        return "Unable to start audio writer: " + payload;
    case CaptureHelperError::streamStart:
        return "Unable to start system audio capture: " + payload;
    case CaptureHelperError::invalidArguments:
        return "Usage: tkl_system_audio <output.m4a>";
    case CaptureHelperError::noDisplay:
        return "No display is available for ScreenCaptureKit audio capture.";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn about an unhandled case.
    return {};
}

namespace
{

[[noreturn]] void fail(CaptureHelperError error, const std::string &payload = {})
{
    throw CaptureFailure(describe(error, payload));
}

} // namespace

SystemAudioRecorder::SystemAudioRecorder(std::string output_path, CaptureFrameworks &frameworks,
                                         std::ostream &err)
    : _output_path(std::move(output_path)), _frameworks(frameworks), _err(err)
{
    // The frameworks keep calling back into this object, so it has to stay alive and in place
    // while they can deliver events.
    _frameworks.set_events(*this);
}

void SystemAudioRecorder::start()
{
    if (const auto error = _frameworks.load_shareable_content())
        throw CaptureFailure(*error);
    if (_frameworks.display_count() == 0)
        fail(CaptureHelperError::noDisplay);
    _frameworks.configure_stream(StreamSettings{});

    if (const auto error = _frameworks.create_writer(_output_path))
        fail(CaptureHelperError::writerCreation, *error);
    _frameworks.create_input(AudioSettings{});
    if (!_frameworks.can_add_input())
        fail(CaptureHelperError::writerCreation, "AVAssetWriter rejected the AAC input.");
    _frameworks.add_input();
    if (!_frameworks.start_writing())
        fail(CaptureHelperError::writerStart,
             _frameworks.writer_error().value_or("Unknown AVAssetWriter error"));

    _frameworks.create_stream();
    // A refused registration leaves the started writer as it is: the file it
    // began stays for the caller to remove.
    if (const auto error = _frameworks.add_stream_output())
        throw CaptureFailure(*error);
    // Set before start_capture(), because samples can arrive before that call returns and the
    // handler drops them while these are false.
    _has_writer = true;
    _has_writer_input = true;
    _has_stream = true;

    // The writer is already running here, so it is cancelled before the failure is thrown.
    if (const auto error = _frameworks.start_capture()) {
        _frameworks.cancel_writing();
        fail(CaptureHelperError::streamStart, *error);
    }
}

void SystemAudioRecorder::stop() noexcept
{
    if (_has_stream)
        _frameworks.stop_capture();
    // Runs after every sample already queued, so the last appends come first.
    _frameworks.run_on_sample_queue([this] {
        // Read on the sample queue, where the flag is written, so a first sample still queued at
        // the stop is counted.
        if (_session_started && _has_writer_input)
            _frameworks.mark_input_finished();
    });
    if (_has_writer) {
        // Without a sample no session was opened, and there is nothing to finish.
        if (_session_started)
            _frameworks.finish_writing();
        else
            _frameworks.cancel_writing();
    }
}

void SystemAudioRecorder::on_sample_buffer(int output_type, bool valid, bool data_ready, SampleRef sample)
{
    if (output_type != AUDIO_OUTPUT_TYPE)
        return;
    if (!valid || !data_ready || !_has_writer || !_has_writer_input)
        return;
    // The session opens at the first usable sample's own time, not at zero, and the same time goes
    // into the side file.
    if (!_session_started) {
        _frameworks.start_session_at(sample);
        _session_started = true;
        _write_host_start(_frameworks.presentation_seconds(sample));
    }
    if (_frameworks.input_ready_for_more_data())
        _frameworks.append(sample); // a buffer that finds the input busy is dropped
}

void SystemAudioRecorder::_write_host_start(std::optional<double> seconds)
{
    if (!seconds)
        return;
    char text[64];
    // Six decimals keep microseconds: 12.5 is written as "12.500000".
    std::snprintf(text, sizeof text, "%.6f\n", *seconds);
    std::ofstream(_output_path + HOST_START_SUFFIX, std::ios::trunc) << text;
}

void SystemAudioRecorder::on_stream_stopped(const std::string &description)
{
    // Only reports the error; the writer stays open until stop() closes it.
    _err << "ScreenCaptureKit stopped: " << description << '\n' << std::flush;
}

} // namespace tkl::sysaudio
