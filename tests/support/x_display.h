#pragma once

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>

#include <memory>

namespace tkl::test
{

class WindowManager;

struct XDisplayOptions {
    int width = 1920;
    int height = 1080;
    // Split the screen into a left and a right monitor of equal width, so Qt
    // sees two QScreens side by side.
    bool two_monitors = false;
    // Run a compositing manager; without one, translucent windows are black.
    bool compositor = false;
    // Run an EWMH window manager (openbox): decorations, stacking layers,
    // work areas and window activation as on a desktop.
    bool window_manager = false;
};

// A private Xvfb server for one test process. The constructor starts it (with
// its monitors and compositor) and points DISPLAY at it; the destructor ends it.
class XDisplay
{
public:
    explicit XDisplay(const XDisplayOptions &options = {});
    ~XDisplay();
    XDisplay(const XDisplay &) = delete;
    XDisplay &operator=(const XDisplay &) = delete;

    QString name() const { return _name; } // ":<n>"
    const XDisplayOptions &options() const { return _options; }
    qint64 server_pid() const { return _server->processId(); }

private:
    XDisplayOptions _options;
    QString _name;
    std::unique_ptr<QProcess> _server;
    std::unique_ptr<QProcess> _compositor;
    std::unique_ptr<WindowManager> _window_manager;
};

// Pixels of the root window of the current DISPLAY (all monitors), as RGB32.
QImage grab_root(const QRect &rect = {});

// Makes `image` the background of the root window of the current DISPLAY,
// drawn at its top-left corner, and waits until the server has it. Without
// windows on top, a grab of the root window then shows exactly its pixels.
void paint_root(const QImage &image);

// Whether a compositing manager owns _NET_WM_CM_S0 on the current DISPLAY.
bool compositor_running();

} // namespace tkl::test
