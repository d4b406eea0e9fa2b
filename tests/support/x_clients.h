#pragma once

#include <QProcess>
#include <QRect>
#include <QStringList>

#include <memory>
#include <vector>

namespace tkl::test
{

// openbox on the current DISPLAY, managing windows once the constructor
// returns (its EWMH check window is in place); ended by the destructor.
class WindowManager
{
public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

private:
    std::unique_ptr<QProcess> _process;
};

// Windows of another process (the tkl_test_window program, see
// test_window_client.cpp for its arguments), mapped once the constructor
// returns; closed with their process by the destructor.
class ClientWindows
{
public:
    explicit ClientWindows(const QStringList &args);
    ~ClientWindows();
    ClientWindows(const ClientWindows &) = delete;
    ClientWindows &operator=(const ClientWindows &) = delete;

    const std::vector<qint64> &ids() const { return _ids; }
    qint64 id() const { return _ids.at(0); }
    qint64 pid() const { return _process->processId(); }
    // With --grab: whether the key was already grabbed by another client.
    bool grab_failed() const { return _grab_failed; }

private:
    std::unique_ptr<QProcess> _process;
    std::vector<qint64> _ids;
    bool _grab_failed = false;
};

// Whether a window manager following EWMH announces itself on the root.
bool window_manager_running();

// The window's own area on the root (inside any frame of a window manager);
// empty when it does not exist. (xdotool getwindowgeometry counts the frame's
// offset twice under a reparenting window manager.)
QRect window_rect_on_root(qint64 window);

// The window's frame on the root: its ancestor that is a child of the root
// (the window itself when no window manager framed it); empty when gone.
QRect frame_rect_on_root(qint64 window);

} // namespace tkl::test
