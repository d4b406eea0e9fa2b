/*
 * Answers the recorder's capture calls from plain public fields and appends the names of the steps
 * to one log, so a test can compare their exact order. A test sets the fields before the start;
 * the two hooks run in the middle of it and can push samples or a stream stop back through the
 * events object. Steps that can fail share one lookup in the error map. Hooks and blocks run on
 * the caller's thread and finish before the call returns.
 */
#pragma once

// A capture stand-in that logs every framework call and fails where told.

#include "system_audio_capture/system_audio_recorder.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tkl::test
{

class ScriptedFrameworks final : public sysaudio::CaptureFrameworks
{
public:
    std::vector<std::string> calls;
    // Call name -> the framework's error description it answers.
    std::map<std::string, std::string> errors;
    std::size_t displays = 1;
    bool accepts_input = true;
    bool starts_writing = true;
    // Read anew at each query, so a test can flip it between two samples.
    bool input_ready = true;
    std::string writer_path;
    // Run inside start_capture, after it is logged (deliver samples, look at streams).
    std::function<void(sysaudio::CaptureEvents &)> while_starting;
    // Run inside load_shareable_content, the first step of the start.
    std::function<void()> at_content;

    void set_events(sysaudio::CaptureEvents &e) override
    {
        // Keeps a pointer without owning it; the events object must still be alive when
        // start_capture hands it to the hook.
        calls.push_back("set_events");
        _events = &e;
    }
    std::optional<std::string> load_shareable_content() override
    {
        // The hook runs before this step is logged.
        if (at_content)
            at_content();
        return call("load_shareable_content");
    }
    std::size_t display_count() override
    {
        calls.push_back("display_count");
        return displays;
    }
    void configure_stream(const sysaudio::StreamSettings &s) override
    {
        calls.push_back("configure_stream");
        stream_settings = s;
    }
    std::optional<std::string> create_writer(const std::string &path) override
    {
        writer_path = path;
        return call("create_writer");
    }
    void create_input(const sysaudio::AudioSettings &a) override
    {
        calls.push_back("create_input");
        audio_settings = a;
    }
    bool can_add_input() override
    {
        calls.push_back("can_add_input");
        return accepts_input;
    }
    void add_input() override { calls.push_back("add_input"); }
    bool start_writing() override
    {
        calls.push_back("start_writing");
        return starts_writing;
    }
    std::optional<std::string> writer_error() override
    {
        // Leaves no log entry, so call lists in tests do not show that the reason was asked for.
        if (auto it = errors.find("writer_error"); it != errors.end())
            return it->second;
        return std::nullopt;
    }
    void create_stream() override { calls.push_back("create_stream"); }
    std::optional<std::string> add_stream_output() override { return call("add_stream_output"); }
    std::optional<std::string> start_capture() override
    {
        // The answer is settled before the hook runs: samples are delivered even when the start is
        // about to fail, and an error added by the hook comes too late.
        auto result = call("start_capture");
        if (while_starting)
            while_starting(*_events);
        return result;
    }
    void stop_capture() override { calls.push_back("stop_capture"); }
    void cancel_writing() override { calls.push_back("cancel_writing"); }
    void finish_writing() override { calls.push_back("finish_writing"); }
    void run_on_sample_queue(const std::function<void()> &block) override
    {
        // Runs the block at once, so calls made inside it are logged after this entry.
        calls.push_back("sample_queue");
        block();
    }
    void start_session_at(sysaudio::SampleRef sample) override
    {
        calls.push_back("start_session_at");
        session_sample = sample;
    }
    std::optional<double> presentation_seconds(sysaudio::SampleRef) override { return presentation; }
    bool input_ready_for_more_data() override { return input_ready; }
    void append(sysaudio::SampleRef) override { calls.push_back("append"); }
    void mark_input_finished() override { calls.push_back("mark_input_finished"); }

    sysaudio::StreamSettings stream_settings{};
    sysaudio::AudioSettings audio_settings{};
    sysaudio::SampleRef session_sample = nullptr;
    std::optional<double> presentation; // of every sample

private:
    std::optional<std::string> call(const std::string &name)
    {
        calls.push_back(name);
        // The entry stays in the map, so a repeated call fails again.
        if (auto it = errors.find(name); it != errors.end())
            return it->second;
        return std::nullopt;
    }

    sysaudio::CaptureEvents *_events = nullptr;
};

} // namespace tkl::test
