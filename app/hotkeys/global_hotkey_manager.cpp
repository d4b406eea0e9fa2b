#include "hotkeys/global_hotkey_manager.h"

namespace tkl
{

GlobalHotkeyManager::GlobalHotkeyManager(QObject *parent)
    : GlobalHotkeyManager(CARBON_LIBRARY_PATHS(), parent)
{
}

GlobalHotkeyManager::GlobalHotkeyManager(const QStringList &library_paths, QObject *parent)
    : QObject(parent), backend_(std::make_unique<MacGlobalHotkeyBackend>(
                           [this](const QString &action) { emit triggered(action); }, library_paths))
{
}

GlobalHotkeyManager::~GlobalHotkeyManager() = default;

HotkeyFailures GlobalHotkeyManager::register_shortcuts(const ShortcutMap &shortcuts)
{
    return backend_->register_shortcuts(shortcuts);
}

void GlobalHotkeyManager::clear()
{
    backend_->clear();
}

} // namespace tkl
