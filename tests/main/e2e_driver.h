#pragma once

// Driving the built TarnwickLabQK as a user does, through the X server: its
// windows, the cards of its main window, keys and drags, its status line, and
// a close request like the one a window manager's close button sends.
#include "app_driver.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

namespace tkl::test
{

// One visible window of the program.
struct AppWindow {
    QString id;
    QRect rect;
};

// The visible windows of the program (main window, overlays, selectors, boxes).
QList<AppWindow> app_windows();

// The main window (1480 x 980), the recording control bar and the drawing
// toolbar, or nothing while they are not shown.
std::optional<AppWindow> main_window();
std::optional<AppWindow> control_bar();
std::optional<AppWindow> drawing_toolbar();
// How many of the program's windows cover the whole screen `screen`
// (selectors, and the drawing canvas of a full-screen recording).
int windows_covering(const QRect &screen);
// The program's first window that covers the whole screen `screen` (a selector).
std::optional<AppWindow> window_covering(const QRect &screen);

// Gives `window` the keyboard focus and presses `keys` (xdotool syntax).
void press_keys_in(const QString &window, const QString &keys);
void click_at(const QPoint &point, int button = 1);
// A left-button drag from `from` to `to` through a few points between.
void drag(const QPoint &from, const QPoint &to);

// Sends WM_DELETE_WINDOW to `window`, as a window manager's close button does.
void send_close_request(const QString &window);

// The width in pixels of the status line's text on screen, for a main window
// at `frame`; 0 when the line is empty.
int status_ink_width(const QRect &frame);
// The width the status line's style gives `text` in this process.
int status_text_width(const QString &text);

// The centre of each card, row by row (captures, then recordings), left to
// right, found on screen in the main window at `frame`. The pointer must not
// rest on a card.
QList<QPoint> card_centres(const QRect &frame);

// A desktop of coloured blocks of `size`, so that a grab that is off or
// partial shows.
QImage desktop_pattern(const QSize &size);

// What a command gave back.
struct CommandOutcome {
    int status = -1;
    QString out;
    QString err;
};

// One run of `TarnwickLabQK <arguments>` from a shell, waited for while the
// test goes on acting as the user; killed if still running at its end.
class Command : public CommandOutcome
{
public:
    explicit Command(const QStringList &arguments);
    ~Command();
    Command(const Command &) = delete;
    Command &operator=(const Command &) = delete;
    // Waits for the end; false when it did not come within `timeout_ms`.
    bool finish(int timeout_ms = 120000);

private:
    QProcess _process;
};

// The program run with the test's HOME; killed when this object goes, unless
// it has ended.
class AppRun
{
public:
    AppRun() = default;
    ~AppRun();
    // Starts the program and waits for its main window with the ready text;
    // the empty text when it came, else what went wrong.
    QString start();
    // Not recording: asks the program to close as the window manager does;
    // true once the program has ended.
    bool close_when_idle();
    AppRun(const AppRun &) = delete;
    AppRun &operator=(const AppRun &) = delete;

    QProcess program;
    // How the program's output is handled (set before start()).
    QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels;
    AppWindow window;    // the main window once shown
    QList<QPoint> cards; // card_centres of the main window
};

// Pixels near the pen's red (255, 59, 48).
int red_pixels(const QImage &image);

// Starts the built program in `program` with Qt scaling its coordinates by
// `scale` (QT_SCALE_FACTOR), its output forwarded.
void start_scaled(QProcess &program, int scale);

// The last frame of a video, as RGB32.
QImage last_frame(const QString &video);

// The default save folder under the test's HOME, emptied.
QString fresh_save_dir();
// Every file of the folder, hidden ones too.
QStringList files_in(const QString &folder);
// The MP4 files of the folder.
QStringList mp4_files(const QString &folder);

// What a recording left in a folder: its one file, what ffprobe says of it,
// and what is wrong, if anything.
struct SavedVideo {
    QString problem; // empty when all is as expected
    QString name;
    MediaInfo media;
};
// Expects only one file in `folder`, an H.264 MP4, longer than
// `longer_than` seconds when that is given.
SavedVideo only_h264_mp4(const QString &folder, std::optional<double> longer_than = std::nullopt);

} // namespace tkl::test
