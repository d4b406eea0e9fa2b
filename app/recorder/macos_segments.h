#pragma once

// Pieces of the macOS segment back end that need no running child: file
// names, the screen recorder's command line, where the system audio helper is
// looked for and how it is built, and which finished files are usable.

#include <QString>
#include <QStringList>

#include <optional>

namespace tkl::macos_segments
{

// A finished segment's movie is usable from this size on, its system audio file from the next.
inline constexpr qint64 MIN_VIDEO_BYTES = 4096;
inline constexpr qint64 MIN_SYSTEM_AUDIO_BYTES = 1024;

// Waits and time-outs, in milliseconds.
inline constexpr int SCREENCAPTURE_START_WAIT_MS = 900;
inline constexpr int SCREENCAPTURE_INTERRUPT_WAIT_MS = 20000;
inline constexpr int SCREENCAPTURE_TERMINATE_WAIT_MS = 6000;
inline constexpr int SCREENCAPTURE_KILL_WAIT_MS = 3000;
inline constexpr int HELPER_START_WAIT_MS = 1100;
inline constexpr int HELPER_STOP_WAIT_MS = 30000;
inline constexpr int HELPER_TERMINATE_WAIT_MS = 8000;
inline constexpr int HELPER_KILL_WAIT_MS = 3000;
inline constexpr int HELPER_BUILD_TIMEOUT_MS = 180000;

// The helper's file name, and the compiler that builds it when it is missing.
inline constexpr const char *HELPER_NAME = "tkl_system_audio";
inline constexpr const char *HELPER_COMPILER = "clang++";

// "0001" for 1: segment numbers in file names.
QString segment_number(int number);

// video_<nnnn>.mov and system_<nnnn>.m4a in the segment folder.
QString video_segment_path(const QString &segment_dir, int number);
QString system_audio_segment_path(const QString &segment_dir, int number);
// The helper's log beside its audio file: ".m4a" replaced by ".system.log".
QString helper_log_path(const QString &system_audio_path);

// What one segment's screen recorder records.
struct ScreencaptureRequest {
    QString tool;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool show_pointer = true;
    bool microphone = false;
    QString video_path;
};

// "left,top,width,height".
QString region_argument(int left, int top, int width, int height);
// The tool followed by its arguments: -v -x -R <region> [-C] [-g] <video>.
QStringList screencapture_command(const ScreencaptureRequest &request);

// Where screencapture is looked for, in order: `path_match` (the match on the
// search path, when there is one), then the system folders.
QStringList screencapture_candidates(const QString &path_match);
// The first candidate that exists and is a regular file, or empty.
QString first_regular_file(const QStringList &candidates);

// Helper candidates, in order: the runtime root's bin folder, the project root's.
QStringList helper_candidates(const QString &runtime_root, const QString &project_root);
// The first candidate that exists as a file the current user may execute, or empty.
QString first_executable(const QStringList &candidates);

// The helper's sources in the project, all needed for a build.
QStringList helper_source_files(const QString &project_root);
// Where a build writes the helper: the project root's bin folder.
QString helper_build_output(const QString &project_root);
// The compiler followed by its arguments: language flags, -O, the include
// folder, the sources, the frameworks and -o <output>.
QStringList helper_build_command(const QString &compiler, const QString &project_root, const QString &output);

// When a segment's media began, on the host clock (platform::host_clock_seconds):
// "<media file>.host_start" holds the seconds as decimal text. The helper
// writes the one of its audio file (its first sample), the recorder the one
// of the movie (when screencapture's movie appeared, else its launch).
QString host_start_path(const QString &media_path);
void write_host_start(const QString &media_path, double seconds);
std::optional<double> read_host_start(const QString &media_path);

// A lead larger than this is no measurement (the clocks differ): no shift.
inline constexpr double MAX_SYSTEM_AUDIO_LEAD_SECONDS = 10.0;
// How long the system audio began before the movie: positive when earlier,
// negative when later; nothing when either time is missing or the lead is
// beyond MAX_SYSTEM_AUDIO_LEAD_SECONDS either way.
std::optional<double> system_audio_lead(std::optional<double> video_start, std::optional<double> audio_start);

// True when `path` names an existing file of at least `min_bytes`.
bool is_usable_file(const QString &path, qint64 min_bytes);

} // namespace tkl::macos_segments
