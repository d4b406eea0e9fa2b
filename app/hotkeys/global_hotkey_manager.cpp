/*
 * Forwards calls to the owned back end and turns its two callbacks into Qt signals.
 */
#include "hotkeys/global_hotkey_manager.h"

namespace tkl
{

GlobalHotkeyManager::GlobalHotkeyManager(std::unique_ptr<GlobalHotkeyBackend> backend, QObject *parent)
    : QObject(parent),
      _backend(backend ? std::move(backend) : std::make_unique<NullGlobalHotkeyBackend>(QString()))
{
    _backend->set_callback([this](const QString &action) { emit triggered(action); });
    _backend->set_lost_callback([this] { emit lost(); });
}

GlobalHotkeyManager::~GlobalHotkeyManager()
{
    // Both callbacks capture this, so they are emptied before the manager goes, while the back end
    // still exists to take the change.
    _backend->set_callback({});
    _backend->set_lost_callback({});
}

HotkeyFailures GlobalHotkeyManager::register_shortcuts(const ShortcutMap &shortcuts)
{
    return _backend->register_shortcuts(shortcuts);
}

void GlobalHotkeyManager::clear()
{
    _backend->clear();
}

} // namespace tkl
