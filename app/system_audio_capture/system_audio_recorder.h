#pragma once

// The system audio helper's capture logic, free of any platform header: the
// start and stop sequences, the handling of each sample and the error texts.
// The platform side (ScreenCaptureKit and AVFoundation on macOS) only provides
// the primitive calls of `CaptureFrameworks`.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace tkl::sysaudio
{

// The program's own errors, in the order of their cases.
enum class CaptureHelperError { writerCreation, writerStart, streamStart, invalidArguments, noDisplay };

// The description of one of the program's own errors, with its payload.
std::string describe(CaptureHelperError error, const std::string &payload = {});

// A failed start; what() is the description the program prints.
class CaptureFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What the stream is asked to capture: audio only.
struct StreamSettings {
    bool captures_audio = true;
    bool excludes_current_process_audio = false;
    int sample_rate = 48000;
    int channel_count = 2;
    int queue_depth = 4;
};

// The writer input's output settings: AAC, 48 kHz, stereo, 192 kbit/s.
struct AudioSettings {
    std::uint32_t format_id = 1633772320; // "aac "
    int sample_rate = 48000;
    int channels = 2;
    int bit_rate = 192000;
};

// Beside the audio file, the file "<audio file>.host_start" holds the
// presentation time of the first sample on the host clock, in seconds as
// decimal text, so that the recorder can line the audio up with the picture.
inline constexpr const char *HOST_START_SUFFIX = ".host_start";

// The stream's output type for audio sample buffers.
inline constexpr int AUDIO_OUTPUT_TYPE = 1;

// One sample buffer as the platform hands it over; only passed back to it.
using SampleRef = const void *;

// Told by the platform side when the stream delivers a buffer or stops.
class CaptureEvents
{
public:
    virtual ~CaptureEvents() = default;
    // On the sample queue, for every sample buffer.
    virtual void on_sample_buffer(int output_type, bool valid, bool data_ready, SampleRef sample) = 0;
    // On a framework thread, when the stream stopped because of an error.
    virtual void on_stream_stopped(const std::string &description) = 0;
};

// The primitive calls of the capture and writer frameworks. A call that can
// fail answers the framework's own error description, or nothing on success.
// Calls that wait for a completion handler return once it has run.
class CaptureFrameworks
{
public:
    virtual ~CaptureFrameworks() = default;

    // Makes `events` the stream's output and delegate; called once, first.
    virtual void set_events(CaptureEvents &events) = 0;

    // Shareable content, desktop windows included, off-screen windows too.
    virtual std::optional<std::string> load_shareable_content() = 0;
    virtual std::size_t display_count() = 0;
    // Content filter on the first display, excluding nothing; the stream configuration.
    virtual void configure_stream(const StreamSettings &settings) = 0;

    // An MPEG-4 audio writer for the file at `path` (absolute).
    virtual std::optional<std::string> create_writer(const std::string &path) = 0;
    // The writer's audio input, expecting real-time data.
    virtual void create_input(const AudioSettings &settings) = 0;
    virtual bool can_add_input() = 0;
    virtual void add_input() = 0;
    virtual bool start_writing() = 0;
    virtual std::optional<std::string> writer_error() = 0;

    virtual void create_stream() = 0;
    // Registers the output for audio on the sample queue.
    virtual std::optional<std::string> add_stream_output() = 0;
    virtual std::optional<std::string> start_capture() = 0;
    // Errors of the stop are ignored.
    virtual void stop_capture() = 0;

    virtual void cancel_writing() = 0;
    virtual void finish_writing() = 0;

    // Runs `block` on the sample queue and returns when it has run.
    virtual void run_on_sample_queue(const std::function<void()> &block) = 0;
    virtual void start_session_at(SampleRef sample) = 0;
    // The sample's presentation time on the host clock, in seconds; nothing
    // when the sample has none.
    virtual std::optional<double> presentation_seconds(SampleRef sample) = 0;
    virtual bool input_ready_for_more_data() = 0;
    virtual void append(SampleRef sample) = 0;
    virtual void mark_input_finished() = 0;
};

// Records the system audio into one file through `CaptureFrameworks`.
class SystemAudioRecorder final : public CaptureEvents
{
public:
    // `output_path` is absolute; `err` receives the stream's stop reports.
    SystemAudioRecorder(std::string output_path, CaptureFrameworks &frameworks, std::ostream &err);

    // The start sequence; throws CaptureFailure with the description to print.
    void start();
    // The stop sequence; never fails.
    void stop() noexcept;

    bool session_started() const { return _session_started; }

    void on_sample_buffer(int output_type, bool valid, bool data_ready, SampleRef sample) override;
    void on_stream_stopped(const std::string &description) override;

private:
    void _write_host_start(std::optional<double> seconds);

    std::string _output_path;
    CaptureFrameworks &_frameworks;
    std::ostream &_err;
    bool _has_stream = false;
    bool _has_writer = false;
    bool _has_writer_input = false;
    bool _session_started = false; // written on the sample queue only
};

} // namespace tkl::sysaudio
