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
    : output_path_(std::move(output_path)), frameworks_(frameworks), err_(err)
{
    frameworks_.set_events(*this);
}

void SystemAudioRecorder::start()
{
    if (const auto error = frameworks_.load_shareable_content())
        throw CaptureFailure(*error);
    if (frameworks_.display_count() == 0)
        fail(CaptureHelperError::noDisplay);
    frameworks_.configure_stream(StreamSettings{});

    if (const auto error = frameworks_.create_writer(output_path_))
        fail(CaptureHelperError::writerCreation, *error);
    frameworks_.create_input(AudioSettings{});
    if (!frameworks_.can_add_input())
        fail(CaptureHelperError::writerCreation, "AVAssetWriter rejected the AAC input.");
    frameworks_.add_input();
    if (!frameworks_.start_writing())
        fail(CaptureHelperError::writerStart,
             frameworks_.writer_error().value_or("Unknown AVAssetWriter error"));

    frameworks_.create_stream();
    // A refused registration leaves the started writer as it is: the file it
    // began stays for the caller to remove.
    if (const auto error = frameworks_.add_stream_output())
        throw CaptureFailure(*error);
    has_writer_ = true;
    has_writer_input_ = true;
    has_stream_ = true;

    if (const auto error = frameworks_.start_capture()) {
        frameworks_.cancel_writing();
        fail(CaptureHelperError::streamStart, *error);
    }
}

void SystemAudioRecorder::stop() noexcept
{
    if (has_stream_)
        frameworks_.stop_capture();
    // Runs after every sample already queued, so the last appends come first.
    frameworks_.run_on_sample_queue([this] {
        if (session_started_ && has_writer_input_)
            frameworks_.mark_input_finished();
    });
    if (has_writer_) {
        if (session_started_)
            frameworks_.finish_writing();
        else
            frameworks_.cancel_writing();
    }
}

void SystemAudioRecorder::on_sample_buffer(int output_type, bool valid, bool data_ready, SampleRef sample)
{
    if (output_type != AUDIO_OUTPUT_TYPE)
        return;
    if (!valid || !data_ready || !has_writer_ || !has_writer_input_)
        return;
    if (!session_started_) {
        frameworks_.start_session_at(sample);
        session_started_ = true;
        _write_host_start(frameworks_.presentation_seconds(sample));
    }
    if (frameworks_.input_ready_for_more_data())
        frameworks_.append(sample); // a buffer that finds the input busy is dropped
}

void SystemAudioRecorder::_write_host_start(std::optional<double> seconds)
{
    if (!seconds)
        return;
    char text[64];
    std::snprintf(text, sizeof text, "%.6f\n", *seconds);
    std::ofstream(output_path_ + HOST_START_SUFFIX, std::ios::trunc) << text;
}

void SystemAudioRecorder::on_stream_stopped(const std::string &description)
{
    err_ << "ScreenCaptureKit stopped: " << description << '\n' << std::flush;
}

} // namespace tkl::sysaudio
