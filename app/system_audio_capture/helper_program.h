#pragma once

// The main routine of `tkl_system_audio`, free of any platform header.

#include "system_audio_capture/system_audio_recorder.h"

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
// the output path, starts the capture, prints "READY", waits for one line (or
// the end) of standard input, stops, and answers the exit status.
int run_system_audio_helper(const std::vector<std::string> &args, CaptureFrameworks &frameworks,
                            HelperStreams streams);

} // namespace tkl::sysaudio
