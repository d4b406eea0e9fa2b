/*
 * Gives a test its own Xvfb server and reads and writes that server's root window. The constructor
 * starts the server, points the process's DISPLAY at it and then adds monitors, window manager and
 * compositor as asked, each waiting on the one before. Every later xcb connection and child
 * process finds the server through DISPLAY. paint_root() and grab_root() work on the root's pixels
 * as 32-bit images over connections of their own.
 */
#include "support/x_display.h"

#include "support/commands.h"
#include "support/x_clients.h"

#include <QDeadlineTimer>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace tkl::test
{
namespace
{

[[noreturn]] void fail(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}

// xcb reports a failed connection through an object that still has to be disconnected to free it.
// On success the caller owns the connection and must disconnect it.
xcb_connection_t *connect_or_fail()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        fail(QStringLiteral("cannot connect to X display %1").arg(qEnvironmentVariable("DISPLAY")));
    }
    return c;
}

} // namespace

XDisplay::XDisplay(const XDisplayOptions &options) : _options(options)
{
    _server = std::make_unique<QProcess>();
    _server->setProcessChannelMode(QProcess::SeparateChannels);
    // With -displayfd 1 the server picks a free display itself and writes its number to stdout.
    // Without -noreset it would reset when its last client leaves, and monitors or a painted root
    // would be lost between the short connections used here.
    _server->start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(options.width).arg(options.height)});
    if (!_server->waitForStarted(10000))
        fail(QStringLiteral("Xvfb did not start: %1").arg(_server->errorString()));
    QByteArray number;
    QDeadlineTimer deadline(15000);
    while (!number.contains('\n') && !deadline.hasExpired()) {
        _server->waitForReadyRead(200);
        // The number may arrive in pieces, so it is collected until the newline shows that it is
        // complete.
        number += _server->readAllStandardOutput();
        if (_server->state() == QProcess::NotRunning)
            break;
    }
    if (!number.contains('\n'))
        fail(QStringLiteral("Xvfb gave no display number: %1")
                 .arg(QString::fromLocal8Bit(_server->readAllStandardError())));
    // Output of "99" and a newline becomes the name ":99".
    _name = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    // Set before anything else is started, since the children below inherit it. WAYLAND_DISPLAY is
    // removed so that toolkits choose X11, and XAUTHORITY because it belongs to another server.
    qputenv("DISPLAY", _name.toLatin1());
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XAUTHORITY");

    if (options.two_monitors) {
        const int half = options.width / 2;
        // Physical sizes in millimetres keep about 96 dpi.
        const int mm_w = half * 254 / 960;
        const int mm_h = options.height * 254 / 960;
        const auto geometry = [&](int x) {
            return QStringLiteral("%1/%2x%3/%4+%5+0")
                .arg(half)
                .arg(mm_w)
                .arg(options.height)
                .arg(mm_h)
                .arg(x);
        };
        // The server's one output, called screen, goes to LEFT; RIGHT is a monitor without an
        // output, hence none.
        require_success(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("LEFT"),
                                                   geometry(0), QStringLiteral("screen")});
        require_success(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("RIGHT"),
                                                   geometry(half), QStringLiteral("none")});
    }
    // Started after the monitors are defined, so the window manager meets the final layout.
    if (options.window_manager)
        _window_manager = std::make_unique<WindowManager>();
    if (options.compositor) {
        _compositor = std::make_unique<QProcess>();
        _compositor->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _compositor->start(QStringLiteral("xcompmgr"), {QStringLiteral("-n")});
        if (!_compositor->waitForStarted(10000))
            fail(QStringLiteral("xcompmgr did not start"));
        QDeadlineTimer cm_deadline(10000);
        // A started process is not yet a compositor: it counts once it owns the selection, which
        // is polled for up to 10 s.
        while (!compositor_running()) {
            if (cm_deadline.hasExpired())
                fail(QStringLiteral("the compositor did not take _NET_WM_CM_S0"));
            QThread::msleep(20);
        }
    }
}

XDisplay::~XDisplay()
{
    // The window manager and the compositor are clients of the server, so they end first and the
    // server last. Parts that were not asked for are null and skipped.
    _window_manager.reset();
    for (auto *process : {_compositor.get(), _server.get()}) {
        if (!process || process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
}

// By convention a compositor for screen 0 owns the selection _NET_WM_CM_S0, so an owner means one
// is running. A failed connection counts as none.
bool compositor_running()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return false;
    }
    const char name[] = "_NET_WM_CM_S0";
    auto *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    bool owned = false;
    if (atom) {
        auto *owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
        owned = owner && owner->owner != XCB_NONE;
        std::free(owner);
        std::free(atom);
    }
    xcb_disconnect(c);
    return owned;
}

// Makes the image the root's background, so the server repaints it by itself when windows move
// away. An image smaller than the screen is repeated as tiles.
void paint_root(const QImage &source)
{
    xcb_connection_t *c = connect_or_fail();
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // Four bytes per pixel leave no padding between rows, so a band of rows is one contiguous
    // block that can be sent as it is.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const auto width = static_cast<uint16_t>(image.width());
    const auto height = static_cast<uint16_t>(image.height());
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, width, height);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    // Bands of rows that fit in one request.
    const uint32_t max_bytes = xcb_get_maximum_request_length(c) * 4 - 64;
    const int band = std::max(1, static_cast<int>(max_bytes / (static_cast<uint32_t>(width) * 4)));
    for (int y = 0; y < height; y += band) {
        // The last band takes what is left: 720 rows in bands of 51 end with one of 6.
        const int rows = std::min(band, height - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width, static_cast<uint16_t>(rows), 0,
                      static_cast<int16_t>(y), 0, screen->root_depth, static_cast<uint32_t>(rows) * width * 4,
                      image.constScanLine(y));
    }
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    // A width and height of 0 reach to the window's edges, so the whole root is redrawn with the
    // new background.
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    xcb_free_gc(c, gc);
    // The server keeps the pixmap's contents for as long as the root uses them; this gives up our
    // id for it.
    xcb_free_pixmap(c, pixmap);
    // A round trip: everything above has been handled when the reply comes.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// A null rectangle asks for the whole screen. The server refuses an area reaching outside it,
// which is thrown as a failed grab.
QImage grab_root(const QRect &requested)
{
    xcb_connection_t *c = connect_or_fail();
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const QRect rect =
        requested.isNull() ? QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels) : requested;
    xcb_generic_error_t *error = nullptr;
    auto *reply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<int16_t>(rect.x()),
                      static_cast<int16_t>(rect.y()), static_cast<uint16_t>(rect.width()),
                      static_cast<uint16_t>(rect.height()), ~0u),
        &error);
    if (!reply) {
        std::free(error);
        xcb_disconnect(c);
        fail(QStringLiteral("root grab failed"));
    }
    // This image only points into the reply's memory, so a deep copy has to be made before the
    // reply is freed.
    QImage image(xcb_get_image_data(reply), rect.width(), rect.height(), rect.width() * 4,
                 QImage::Format_RGB32);
    QImage copy = image.copy();
    std::free(reply);
    xcb_disconnect(c);
    return copy;
}

} // namespace tkl::test
