// There is no X11 here (Windows, and macOS too: see CMakeLists.txt): the back
// end is never available.
#include "hotkeys/x11_global_hotkey_backend.h"

namespace tkl
{

struct X11GlobalHotkeyBackend::State {
};

X11GlobalHotkeyBackend::X11GlobalHotkeyBackend() : _state(std::make_unique<State>())
{
}

X11GlobalHotkeyBackend::~X11GlobalHotkeyBackend() = default;

bool X11GlobalHotkeyBackend::available() const
{
    return false;
}

QString X11GlobalHotkeyBackend::error() const
{
    return QStringLiteral("X11 전역 단축키 백엔드가 아닙니다.");
}

void X11GlobalHotkeyBackend::set_callback(Callback)
{
}

HotkeyFailures X11GlobalHotkeyBackend::register_shortcuts(const ShortcutMap &shortcuts)
{
    HotkeyFailures failures;
    for (const auto &[action, text] : shortcuts)
        failures.set(action, error());
    return failures;
}

void X11GlobalHotkeyBackend::clear()
{
}

} // namespace tkl
