/*
 * Runs one capture from argument check to exit status. Once the recorder has started, control
 * blocks in `wait_for_stop`; whatever reason it returns, the recorder is stopped and the status is
 * EXIT_STOPPED. READY is the only text sent to `streams.out`, while errors and stop notes go to
 * `streams.err`.
 */
#include "system_audio_capture/helper_program.h"

#include <filesystem>
#include <system_error>

namespace tkl::sysaudio
{

int run_system_audio_helper(const std::vector<std::string> &args, CaptureFrameworks &frameworks,
                            HelperStreams streams)
{
    // The lambda may hold `streams` by reference because the call it is passed to returns before
    // this parameter goes away.
    return run_system_audio_helper(args, frameworks, streams, [&streams] {
        std::string line;
        // any line, or the end of input, stops the capture
        return std::getline(streams.in, line) ? StopReason::input_line : StopReason::input_end;
    });
}

int run_system_audio_helper(const std::vector<std::string> &args, CaptureFrameworks &frameworks,
                            HelperStreams streams, const std::function<StopReason()> &wait_for_stop)
{
    if (args.size() != 1) {
        streams.err << describe(CaptureHelperError::invalidArguments) << '\n' << std::flush;
        return EXIT_USAGE;
    }

    std::error_code ignored;
    // A relative argument is resolved against the current directory, since the recorder needs an
    // absolute path.
    const std::filesystem::path output = std::filesystem::absolute(args.front(), ignored);
    // Only a file (or an empty folder) is removed; a failure, such as there
    // being nothing, is of no concern.
    std::filesystem::remove(output, ignored);

    SystemAudioRecorder recorder(output.string(), frameworks, streams.err);
    try {
        recorder.start();
    } catch (const CaptureFailure &failure) {
        streams.err << failure.what() << '\n' << std::flush;
        return EXIT_START_FAILED;
    }

    // Written only once start() has returned, and flushed so that a reader on a pipe gets it at
    // once.
    streams.out << "READY\n" << std::flush;

    switch (wait_for_stop()) {
    case StopReason::signal:
        streams.err << "Stopping on a signal.\n" << std::flush;
        break;
    case StopReason::parent_gone:
        streams.err << "Stopping: the program that started this helper has ended.\n" << std::flush;
        break;
    case StopReason::input_line:
    case StopReason::input_end:
        break;
    }

    recorder.stop();
    return EXIT_STOPPED;
}

} // namespace tkl::sysaudio
