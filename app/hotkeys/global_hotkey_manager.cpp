#include "hotkeys/global_hotkey_manager.h"

#include "platform/session.h"

#include <QGuiApplication>

namespace tkl
{

GlobalHotkeyManager::GlobalHotkeyManager(QObject *parent)
    : GlobalHotkeyManager(CARBON_LIBRARY_PATHS(), parent)
{
    // Where Qt itself runs on an X11 session (not through XWayland), the X11
    // back end serves instead of Carbon.
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb") && !platform::wayland_session();
    if (backend_->available() || !x11)
        return;
    auto x11_backend = std::make_unique<X11GlobalHotkeyBackend>();
    if (!x11_backend->available())
        return;
    x11_backend->set_callback([this](const QString &action) { emit triggered(action); });
    x11_ = std::move(x11_backend);
}

GlobalHotkeyManager::GlobalHotkeyManager(const QStringList &library_paths, QObject *parent)
    : QObject(parent), backend_(std::make_unique<MacGlobalHotkeyBackend>(
                           [this](const QString &action) { emit triggered(action); }, library_paths))
{
}

GlobalHotkeyManager::~GlobalHotkeyManager() = default;

HotkeyFailures GlobalHotkeyManager::register_shortcuts(const ShortcutMap &shortcuts)
{
    return x11_ ? x11_->register_shortcuts(shortcuts) : backend_->register_shortcuts(shortcuts);
}

void GlobalHotkeyManager::clear()
{
    if (x11_)
        x11_->clear();
    backend_->clear();
}

} // namespace tkl
