#pragma once

#include <QString>

namespace tkl
{

// How a command of the main window ended, reported by its `command_finished`
// signal where the command reports its result to the user, so that a command
// given on the command line can be answered.
struct CommandReport {
    enum class Status { ok, failed, cancelled };
    // Which command ended: "capture" (any screenshot), "record" (a recording
    // start), "pause" (pause or resume), "stop", "show", "settings",
    // "shortcuts", or "gate" (the screen-permission gate refused a capture or
    // recording command).
    QString command;
    Status status = Status::ok;
    QString message; // the Korean text the user was shown, for failures
    QString path;    // the saved file, for "capture" and "stop"
};

} // namespace tkl
