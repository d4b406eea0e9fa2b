#include "overlays/global_right_click_monitor.h"

#include "platform/os_name.h"

#include <QCursor>

#include <functional>

namespace tkl
{

#if defined(Q_OS_MACOS)
// The AppKit calls, in global_right_click_monitor_mac.mm.
void *_install_native_right_click_monitor(std::function<void()> on_right_click);
void _remove_native_right_click_monitor(void *token);
#else
static void *_install_native_right_click_monitor(const std::function<void()> &)
{
    return nullptr;
}
static void _remove_native_right_click_monitor(void *)
{
}
#endif

GlobalRightClickMonitor::GlobalRightClickMonitor(QObject *parent) : QObject(parent)
{
}

GlobalRightClickMonitor::~GlobalRightClickMonitor()
{
    stop();
}

bool GlobalRightClickMonitor::start()
{
    if (!platform::is_macos()) {
        return false;
    }
    try {
        token_ = _install_native_right_click_monitor([this] { emit right_clicked(QCursor::pos()); });
    } catch (...) {
        token_ = nullptr;
    }
    return token_ != nullptr;
}

void GlobalRightClickMonitor::stop()
{
    if (!platform::is_macos() || token_ == nullptr) {
        return;
    }
    try {
        _remove_native_right_click_monitor(token_);
    } catch (...) {
        // The monitor is gone either way.
    }
    token_ = nullptr;
}

} // namespace tkl
