#pragma once

// The main routine of `tkl_system_audio`, free of any platform header.

#include "system_audio_capture/stop_requests.h"
#include "system_audio_capture/system_audio_recorder.h"

#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace tkl::sysaudio
{

// Exit statuses of the program.
inline constexpr int EXIT_STOPPED = 0;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_START_FAILED = 4;

// The program's standard streams.
struct HelperStreams {
    std::istream &in;
    std::ostream &out;
    std::ostream &err;
};

// Runs the program with the arguments after its name: deletes any old file at
// the output path, starts the capture, prints "READY", waits with
// `wait_for_stop` (the program's main: StopRequests::wait on its standard
// input), stops, finishing the file, and answers the exit status.
int run_system_audio_helper(const std::vector<std::string> &args, CaptureFrameworks &frameworks,
                            HelperStreams streams, const std::function<StopReason()> &wait_for_stop);
// The same, waiting for one line (or the end) of `streams.in`.
int run_system_audio_helper(const std::vector<std::string> &args, CaptureFrameworks &frameworks,
                            HelperStreams streams);

} // namespace tkl::sysaudio
