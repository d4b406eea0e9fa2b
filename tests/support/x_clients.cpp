/*
 * Starts other X clients for a test, a window manager and a program with windows, and measures
 * windows directly over xcb. Both classes own a child process and return from their constructors
 * once it has shown that it is ready: openbox by framing a probe window, the window program by a
 * line on its stdout. The measuring functions each open a short-lived connection to the current
 * DISPLAY, so that variable must be set before anything here is used. A lost window or connection
 * gives them an empty or false result, not an exception.
 */
#include "support/x_clients.h"

#include <QDeadlineTimer>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <stdexcept>

namespace tkl::test
{
namespace
{

// Escalates in steps of up to 3 s each: end of input on stdin, then terminate, then kill. A null
// or already finished process is left alone.
void end(QProcess *process)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->closeWriteChannel();
    if (process->waitForFinished(3000))
        return;
    process->terminate();
    if (!process->waitForFinished(3000)) {
        process->kill();
        process->waitForFinished(3000);
    }
}

// Reads a single window id from a property. The length argument 1 means one 32-bit unit, so a good
// value has 4 bytes; a missing window, an absent property or another type gives XCB_NONE.
xcb_window_t window_property(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property)
{
    auto *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t value = XCB_NONE;
    if (reply && xcb_get_property_value_length(reply) == 4)
        value = *static_cast<xcb_window_t *>(xcb_get_property_value(reply));
    std::free(reply);
    return value;
}

} // namespace

QRect window_rect_on_root(qint64 window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    QRect rect;
    if (c && !xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const auto id = xcb_window_t(window);
        auto *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
        // The geometry's x and y are relative to the parent, which may be a frame, so the window's
        // own corner (0, 0) is translated to root coordinates instead.
        auto *position =
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, root, 0, 0), nullptr);
        if (geometry && position)
            rect = QRect(position->dst_x, position->dst_y, geometry->width, geometry->height);
        std::free(geometry);
        std::free(position);
    }
    if (c)
        xcb_disconnect(c);
    return rect;
}

QRect frame_rect_on_root(qint64 window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    auto w = xcb_window_t(window);
    QRect rect;
    // Climbs from parent to parent until the window whose parent is the root. The limit of 32
    // keeps the walk finite if windows are reparented meanwhile; a window that is gone ends it
    // with an empty rectangle.
    for (int depth = 0; c && !xcb_connection_has_error(c) && depth < 32; ++depth) {
        auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        if (!tree)
            break;
        const bool top = tree->parent == tree->root;
        // Copied out because the reply is freed before the next step up.
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (top) {
            // The parent is the root here, so x and y are already root coordinates and need no
            // translation.
            auto *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
            if (g)
                rect = QRect(g->x, g->y, g->width, g->height);
            std::free(g);
            break;
        }
        w = parent;
    }
    if (c)
        xcb_disconnect(c);
    return rect;
}

bool window_manager_running()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    bool running = false;
    if (c && !xcb_connection_has_error(c)) {
        const char name[] = "_NET_SUPPORTING_WM_CHECK";
        auto *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
        if (atom) {
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
            const xcb_window_t check = window_property(c, root, atom->atom);
            // The check window must name itself in the same property. A value left on the root by
            // a manager that has ended points to a destroyed window, whose property reads as
            // XCB_NONE, so it does not count.
            running = check != XCB_NONE && window_property(c, check, atom->atom) == check;
        }
        std::free(atom);
    }
    if (c)
        xcb_disconnect(c);
    return running;
}

WindowManager::WindowManager() : _process(std::make_unique<QProcess>())
{
    _process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process->setStandardOutputFile(QProcess::nullDevice());
    _process->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!_process->waitForStarted(10000))
        throw std::runtime_error("openbox did not start");
    // One limit of 20 s covers both the announcement and the probe below.
    QDeadlineTimer deadline(20000);
    while (!window_manager_running()) {
        if (deadline.hasExpired() || _process->state() == QProcess::NotRunning)
            throw std::runtime_error("openbox did not announce itself");
        QThread::msleep(20);
    }
    // openbox announces itself before it has finished starting, and a window
    // mapped meanwhile may never be managed: map a probe window until openbox
    // frames it.
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const char name[] = "_NET_FRAME_EXTENTS";
    auto *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    const xcb_atom_t extents = atom ? atom->atom : XCB_NONE;
    std::free(atom);
    const xcb_window_t probe = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    bool managed = false;
    while (!managed && !deadline.hasExpired()) {
        xcb_map_window(c, probe);
        xcb_flush(c);
        // Allows 25 times 20 ms, half a second, for a frame to appear before the window is mapped
        // anew.
        for (int i = 0; i < 25 && !managed; ++i) {
            QThread::msleep(20);
            auto *reply = xcb_get_property_reply(
                c, xcb_get_property(c, 0, probe, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
            // _NET_FRAME_EXTENTS holds four 32-bit numbers, one for each side, hence 16 bytes once
            // the manager has set it.
            managed = reply && xcb_get_property_value_length(reply) == 16;
            std::free(reply);
        }
        if (!managed) {
            // Mapping a window that is already mapped does nothing, so it is unmapped first to
            // make the next round a new request to the manager.
            xcb_unmap_window(c, probe);
            xcb_flush(c);
        }
    }
    xcb_destroy_window(c, probe);
    xcb_disconnect(c);
    if (!managed)
        throw std::runtime_error("openbox does not manage windows");
}

WindowManager::~WindowManager()
{
    if (_process->state() == QProcess::NotRunning)
        return;
    _process->terminate();
    if (!_process->waitForFinished(5000)) {
        _process->kill();
        _process->waitForFinished(3000);
    }
}

// Starts the window program and waits up to 30 s for its first line of output, which is either
// READY followed by window ids or GRAB-FAILED.
ClientWindows::ClientWindows(const QStringList &args) : _process(std::make_unique<QProcess>())
{
    _process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process->start(QStringLiteral(TKL_TEST_WINDOW_PROGRAM), args);
    if (!_process->waitForStarted(10000))
        throw std::runtime_error("tkl_test_window did not start");
    QByteArray line;
    QDeadlineTimer deadline(30000);
    while (!line.contains('\n')) {
        if (deadline.hasExpired() || _process->state() == QProcess::NotRunning) {
            // A last read picks up output that arrived just before the process ended; without a
            // usable first word, the check for READY below throws with this text.
            line += _process->readAllStandardOutput();
            break;
        }
        _process->waitForReadyRead(100);
        line += _process->readAllStandardOutput();
    }
    const QList<QByteArray> words = line.trimmed().split(' ');
    if (words.value(0) == "GRAB-FAILED") {
        // A refused grab is a result for the test to inspect, so nothing is thrown. No ids are
        // stored then, and id() would throw std::out_of_range.
        _grab_failed = true;
        return;
    }
    if (words.value(0) != "READY")
        throw std::runtime_error("tkl_test_window did not map its windows: " + line.toStdString());
    // Starts after the word READY: "READY 123 456" stores 123 and 456, in the order printed.
    for (qsizetype i = 1; i < words.size(); ++i)
        _ids.push_back(words[i].toLongLong());
}

ClientWindows::~ClientWindows()
{
    end(_process.get());
}

} // namespace tkl::test
