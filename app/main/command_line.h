#pragma once

#include "instance/instance_protocol.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

namespace tkl
{

// The program's command line: `TarnwickLabQK [command]`.
struct CommandLine {
    enum class Kind { run, help, version, usage_error };
    Kind kind = Kind::run;
    // For Kind::run: the action to perform (an action of instance_actions()),
    // or empty to start the program or show its running window.
    QString action;
    // For Kind::run with `--region`: the rectangle of capture_area or
    // record_area in logical desktop coordinates, given instead of a selection.
    std::optional<QRect> region;
    // For Kind::usage_error: what is wrong, in Korean.
    QString error;
    // For Kind::run with `--edit`: the screenshot opens in the editor first.
    bool edit = false;
};

// Reads the arguments after the program's name. Arguments with one leading
// dash (and the value after one) are Qt's own (-platform, -display, ...) and
// are left to it.
CommandLine parse_command_line(const QStringList &arguments);

// The rectangle of `--region WxH+X+Y`: four unsigned decimal numbers, the
// size at least 1x1, and X + W and Y + H within int; nothing when the text
// is not one.
std::optional<QRect> parse_region(const QString &text);

// The texts of --help (the usage) and --version.
QString usage_text();
QString version_text();

// Exit statuses of a command sent to the running program.
inline constexpr int EXIT_COMMAND_OK = 0;
inline constexpr int EXIT_COMMAND_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_CANCELLED = 3;
inline constexpr int EXIT_NO_INSTANCE = 4;

int exit_status_of(ReplyStatus status);

} // namespace tkl
