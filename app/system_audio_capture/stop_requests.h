#pragma once

// When tkl_system_audio stops, besides the line its recorder writes: on
// SIGTERM, SIGINT or SIGHUP (a logout, a shutdown, an interrupt), at the end
// of its input, and when the program that started it has ended (its parent
// changes), so that it always finishes its file. POSIX systems only
// (stop_requests_posix.cpp); free of any platform header here.

namespace tkl::sysaudio
{

// Why the wait ended.
enum class StopReason { input_line, input_end, signal, parent_gone };

class StopRequests
{
public:
    // Takes over SIGTERM, SIGINT and SIGHUP, and ignores SIGPIPE (a parent
    // that has gone leaves pipes no one reads), for the program's whole life;
    // notes the current parent. Create it before the capture starts, so that
    // a signal that comes during the start is not lost.
    StopRequests();

    // Blocks until one of the signals has come (also before this call), a
    // line or the end arrives on `input_fd`, or the parent noted at
    // construction is no longer the parent, looked at every `parent_poll_ms`.
    StopReason wait(int input_fd, int parent_poll_ms = 200);

private:
    long _parent = 0;
};

} // namespace tkl::sysaudio
