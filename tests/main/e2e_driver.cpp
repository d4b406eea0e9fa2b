/*
 * Finds the program's windows with xdotool and tells them apart by size, sends them keys, clicks
 * and drags, and reads what they show as pixels grabbed from the root window. AppRun::start ties
 * these steps together: it launches the executable and polls the main window, the status text and
 * the cards until all are there, then leaves the window and the card centres for the test. Command
 * runs the same executable with arguments and collects its output. The remaining helpers check
 * what a run saved, down to the codec, length and pixels of a video.
 */
#include "e2e_driver.h"

#include <QPainter>

#include "platform/ui_font.h"
#include "support/x_clients.h"
#include "support/x_display.h"

#include <xcb/xcb.h>

#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <stdexcept>
#include <string>

namespace tkl::test
{
namespace
{

// The same colours as #F4F8F6 and #10A466 in status_text_width. The on-screen and in-process
// widths compare only while both places agree.
const QRgb SIDEBAR = qRgb(0xF4, 0xF8, 0xF6);
const QRgb GREEN = qRgb(0x10, 0xA4, 0x66);

// Takes the first fit in the order xdotool lists the windows and ignores later ones, so `fits` has
// to be narrow enough to single out one window.
std::optional<AppWindow> first_window(const std::function<bool(const QRect &)> &fits)
{
    for (const AppWindow &window : app_windows())
        if (fits(window.rect))
            return window;
    return std::nullopt;
}

// The columns of `image` that hold a pixel other than `background`.
int ink_width(const QImage &image, QRgb background)
{
    int left = -1;
    int right = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if ((image.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF)) {
                // x only rises, so the first hit fixes the left edge and each later one moves the
                // right edge. One differing pixel settles a column.
                if (left < 0)
                    left = x;
                right = x;
                break;
            }
    // Both ends count, and so do the gaps between letters: ink in columns 5 and 9 alone gives 9 -
    // 5 + 1 = 5.
    return left < 0 ? 0 : right - left + 1;
}

// The 0 (only_if_exists) makes the server create an atom it does not know yet. Without a reply the
// result is XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    // xcb hands the reply over to the caller, so it is freed here after its value is copied;
    // free() accepts null.
    std::free(reply);
    return result;
}

} // namespace

QList<AppWindow> app_windows()
{
    // The exit code is not looked at: a search that prints nothing simply gives an empty list. The
    // anchors keep out classes that merely contain the name.
    const CommandResult found = run_command(
        QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                    QStringLiteral("--classname"), QStringLiteral("^TarnwickLabQK$")});
    QList<AppWindow> windows;
    for (const QString &line : QString::fromUtf8(found.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString id = line.trimmed();
        const QRect rect = window_rect_on_root(id.toLongLong());
        if (rect.isEmpty())
            continue; // gone meanwhile
        windows.append({id, rect});
    }
    return windows;
}

std::optional<AppWindow> main_window()
{
    // An exact match: a main window even one pixel larger or smaller is not found.
    return first_window([](const QRect &rect) { return rect.size() == QSize(1480, 980); });
}

std::optional<AppWindow> control_bar()
{
    // Shares its width range with drawing_toolbar; the height separates them. 101 to 299 is the
    // control bar, 300 to 699 the toolbar, so no window can pass for both.
    return first_window([](const QRect &rect) {
        return rect.width() > 40 && rect.width() < 200 && rect.height() > 100 && rect.height() < 300;
    });
}

std::optional<AppWindow> drawing_toolbar()
{
    return first_window([](const QRect &rect) {
        return rect.width() > 40 && rect.width() < 200 && rect.height() >= 300 && rect.height() < 700;
    });
}

int windows_covering(const QRect &screen)
{
    int count = 0;
    // contains() includes the edges, so a window of exactly the screen's size counts.
    for (const AppWindow &window : app_windows())
        count += window.rect.contains(screen) ? 1 : 0;
    return count;
}

std::optional<AppWindow> window_covering(const QRect &screen)
{
    return first_window([&](const QRect &rect) { return rect.contains(screen); });
}

void press_keys_in(const QString &window, const QString &keys)
{
    // Without a window argument, `key` types into whatever has the focus. The focus change must
    // therefore be complete, which --sync waits for, before the keys are sent.
    require_success(QStringLiteral("xdotool"),
                    {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}, 15000);
    require_success(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

void click_at(const QPoint &point, int button)
{
    require_success(QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(point.x()),
                     QString::number(point.y()), QStringLiteral("click"), QString::number(button)});
}

void drag(const QPoint &from, const QPoint &to)
{
    const auto move = [](const QPoint &point) {
        require_success(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                                    QString::number(point.x()), QString::number(point.y())});
        // Gives the program time to handle each motion as a separate event.
        QTest::qWait(60);
    };
    move(from);
    require_success(QStringLiteral("xdotool"), {QStringLiteral("mousedown"), QStringLiteral("1")});
    // Multiplying before dividing makes the last step land exactly on `to`. From (100, 100) to
    // (300, 200) the stops are (150, 125), (200, 150), (250, 175) and (300, 200).
    for (int step = 1; step <= 4; ++step)
        move(from + (to - from) * step / 4);
    require_success(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
}

void send_close_request(const QString &window)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even on failure, and that one must be disconnected too.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        throw std::runtime_error("no X connection");
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window.toUInt();
    event.type = atom(connection, "WM_PROTOCOLS");
    // A WM_PROTOCOLS message carries the protocol's atom in the first of its 32-bit values and a
    // timestamp in the second.
    event.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // Checked, so this waits until the server has taken the request: one
    // that the server has not read when the connection closes can be lost
    // (seen under load: the program's connection never got it).
    xcb_generic_error_t *error = xcb_request_check(
        connection, xcb_send_event_checked(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                                           reinterpret_cast<const char *>(&event)));
    // The code is copied out first, so that the error and the connection are both released before
    // the throw.
    const int error_code = error ? error->error_code : 0;
    std::free(error);
    xcb_disconnect(connection);
    if (error_code != 0)
        throw std::runtime_error("the close request failed with X error " + std::to_string(error_code));
}

int status_ink_width(const QRect &frame)
{
    // A strip inside the sidebar at the window's lower left. For a frame at (0, 0) of 1480 x 980,
    // bottom() is 979, so it covers x 20 to 349 and y 929 to 974.
    return ink_width(grab_root(QRect(frame.left() + 20, frame.bottom() - 50, 330, 46)), SIDEBAR);
}

int status_text_width(const QString &text)
{
    QLabel label(text);
    label.setFont(tkl::platform::ui_font());
    label.setStyleSheet(
        QStringLiteral("background: #F4F8F6; font-size: 14px; font-weight: 800; color: #10A466;"));
    // The label is never shown, so it has to take the size its text needs before it is rendered.
    label.adjustSize();
    return ink_width(label.grab().toImage().convertToFormat(QImage::Format_RGB32), SIDEBAR);
}

QList<QPoint> card_centres(const QRect &frame)
{
    // The content page's three columns; the middle card's icon has green on
    // its centre line, so its first runs of green give the two rows.
    const int left = frame.left() + 365 + 40;
    // For a 1480 wide frame at x 0: left is 405, a column is (1480 - 365 - 80 - 44) / 3 = 330
    // wide, and the centres are at 570, 922 and 1274.
    const int column_width = (frame.width() - 365 - 80 - 2 * 22) / 3;
    const int middle = left + column_width + 22 + column_width / 2;
    const QImage strip = grab_root(QRect(middle, frame.top(), 1, frame.height()));
    QList<int> rows;
    int last_green = -1000;
    for (int y = 0; y < strip.height() && rows.size() < 2; ++y) {
        if ((strip.pixel(0, y) & 0xFFFFFF) != (GREEN & 0xFFFFFF))
            continue;
        // Green within 120 pixels of the last green belongs to the same icon. Green at 200 to 230
        // and again from 480 gives the rows 220 and 500, plus the frame's top. The start value of
        // -1000 lets the first green count at any height.
        if (y - last_green > 120)
            rows.append(frame.top() + y + 20);
        last_green = y;
    }
    // Three centres for each row found, so fewer than six tells the caller that the cards are not
    // all drawn yet.
    QList<QPoint> centres;
    for (const int y : rows)
        for (int column = 0; column < 3; ++column)
            centres.append(QPoint(left + column * (column_width + 22) + column_width / 2, y));
    return centres;
}

QImage desktop_pattern(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    // The hue turns by 30 degrees per block to the right and by 7 per block down, so neighbours
    // differ; a row repeats after 12 blocks, or 1920 pixels.
    for (int y = 0; y < image.height(); y += 120)
        for (int x = 0; x < image.width(); x += 160)
            painter.fillRect(x, y, 160, 120, QColor::fromHsv((x / 160 * 30 + y / 120 * 7) % 360, 200, 220));
    return image;
}

Command::Command(const QStringList &arguments)
{
    _process.start(QStringLiteral(TKL_APP_EXE), arguments);
    _process.waitForStarted();
}

Command::~Command()
{
    if (_process.state() != QProcess::NotRunning) {
        _process.kill();
        _process.waitForFinished(5000);
    }
}

bool Command::finish(int timeout_ms)
{
    // On a timeout the outcome keeps its earlier values, at first -1 and empty texts.
    if (!wait_for([&] { return _process.state() == QProcess::NotRunning; }, timeout_ms))
        return false;
    // A crash is reported as -1, which keeps it apart from a normal exit code.
    status = _process.exitStatus() == QProcess::NormalExit ? _process.exitCode() : -1;
    out = QString::fromUtf8(_process.readAllStandardOutput());
    err = QString::fromUtf8(_process.readAllStandardError());
    return true;
}

QString AppRun::start()
{
    // Parks the pointer near the corner of a 1920 x 1080 screen, because card_centres needs the
    // cards without a pointer on them.
    require_success(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                                QStringLiteral("1915"), QStringLiteral("1075")});
    program.setProcessChannelMode(channels);
    program.start(QStringLiteral(TKL_APP_EXE), {});
    if (!program.waitForStarted())
        return QStringLiteral("the program did not start");
    const int ready_width = status_text_width(QString::fromUtf8("● 준비 완료"));
    std::optional<AppWindow> shown;
    const bool ready = wait_for(
        [&] {
            shown = main_window();
            // The ready text is recognised by its width in pixels, which must match exactly. The
            // cards are looked for only after that.
            if (!shown || status_ink_width(shown->rect) != ready_width)
                return false;
            cards = card_centres(shown->rect);
            return cards.size() == 6;
        },
        60000);
    if (!ready)
        return QStringLiteral("the main window with its cards and the ready text did not appear");
    // Set only on success, while `cards` may hold an incomplete list after a timeout.
    window = *shown;
    return {};
}

AppRun::~AppRun()
{
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished(10000);
    }
}

int red_pixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // The pen's (255, 59, 48) passes; its even blend with white, about (255, 157, 151),
            // does not.
            count += (qRed(pixel) > 200 && qGreen(pixel) < 110 && qBlue(pixel) < 110) ? 1 : 0;
        }
    return count;
}

void start_scaled(QProcess &program, int scale)
{
    // setProcessEnvironment replaces the whole environment, so the variable is added to a copy of
    // the current one; otherwise DISPLAY and HOME would be lost.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(TKL_APP_EXE), {});
}

QImage last_frame(const QString &video)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("frame.png"));
    // Seeks to half a second before the end and writes one frame from there. -update 1 allows a
    // plain file name without a number pattern.
    require_success(QStringLiteral("ffmpeg"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-sseof"),
                     QStringLiteral("-0.5"), QStringLiteral("-i"), video, QStringLiteral("-frames:v"),
                     QStringLiteral("1"), QStringLiteral("-update"), QStringLiteral("1"), png});
    return QImage(png).convertToFormat(QImage::Format_RGB32);
}

QString fresh_save_dir()
{
    const QString folder = QDir::homePath() + QStringLiteral("/Videos/TarnwickLabQK");
    // Deletes the folder itself with all it holds, so HOME must already point to the test's own
    // folder. The returned path does not exist until something creates it.
    QDir(folder).removeRecursively();
    return folder;
}

QStringList files_in(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

bool AppRun::close_when_idle()
{
    // Needs the window id that a successful start() stored.
    send_close_request(window.id);
    return program.waitForFinished(60000);
}

QStringList mp4_files(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.mp4")}, QDir::Files);
}

SavedVideo only_h264_mp4(const QString &folder, std::optional<double> longer_than)
{
    SavedVideo saved;
    const QStringList files = files_in(folder);
    // Comparing the lists also refuses a lone hidden MP4, which files_in lists and mp4_files does
    // not. A leftover beside the video fails on the count.
    if (files.size() != 1 || mp4_files(folder) != files) {
        saved.problem = QStringLiteral("expected one MP4 file, found: ") + files.join(QStringLiteral(", "));
        return saved;
    }
    saved.name = files[0];
    saved.media = probe_media(QDir(folder).filePath(saved.name));
    // Only the first problem is reported, and a duration equal to the limit is too short. Name and
    // media stay filled either way.
    if (saved.media.video_codec != QLatin1String("h264"))
        saved.problem = QStringLiteral("%1 has video codec '%2'").arg(saved.name, saved.media.video_codec);
    else if (longer_than && !(saved.media.duration > *longer_than))
        saved.problem = QStringLiteral("%1 lasts %2 s, not over %3 s")
                            .arg(saved.name)
                            .arg(saved.media.duration)
                            .arg(*longer_than);
    return saved;
}

} // namespace tkl::test
