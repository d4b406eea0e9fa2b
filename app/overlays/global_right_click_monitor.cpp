#include "overlays/global_right_click_monitor.h"

#include <QCursor>

namespace tkl
{

GlobalRightClickMonitor::GlobalRightClickMonitor(std::shared_ptr<const OverlayWindowSystem> window_system,
                                                 QObject *parent)
    : QObject(parent), window_system_(std::move(window_system))
{
}

GlobalRightClickMonitor::~GlobalRightClickMonitor()
{
    stop();
}

bool GlobalRightClickMonitor::start()
{
    if (token_ == nullptr)
        token_ = window_system_->install_right_click_monitor([this] { emit right_clicked(QCursor::pos()); });
    return token_ != nullptr;
}

void GlobalRightClickMonitor::stop()
{
    if (token_ == nullptr)
        return;
    window_system_->remove_right_click_monitor(token_);
    token_ = nullptr;
}

} // namespace tkl
