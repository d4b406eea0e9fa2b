// MainWindow: which shortcuts are live, their registration (system-wide or
// as application shortcuts), and what a fired action does.
#include "main/main_window.h"

#include "hotkeys/global_hotkey_manager.h"
#include "hotkeys/shortcut_model.h"
#include "overlays/recording_border_overlay.h"
#include "overlays/region_selector.h"
#include "overlays/window_hover_selector.h"

#include <QKeySequence>
#include <QShortcut>
#include <QTimer>

namespace tkl
{
namespace
{

using Command = void (MainWindow::*)();

struct BaseCommand {
    const char *action;
    Command command;
};

const BaseCommand BASE_COMMANDS[] = {
    {"capture_area", &MainWindow::capture_area},     {"capture_full", &MainWindow::capture_full},
    {"capture_window", &MainWindow::capture_window}, {"record_area", &MainWindow::record_area},
    {"record_full", &MainWindow::record_full},       {"record_window", &MainWindow::record_window},
};

// The second name is what set_annotation_tool() receives.
const std::pair<const char *, const char *> TOOL_ACTIONS[] = {
    {"tool_select", "select"}, {"tool_pen", "pen"},   {"tool_highlighter", "highlighter"},
    {"tool_arrow", "arrow"},   {"tool_rect", "rect"}, {"tool_ellipse", "ellipse"},
    {"tool_eraser", "eraser"},
};

HotkeyEffect run(Command command)
{
    return {HotkeyEffect::Kind::command, command, {}};
}

} // namespace

// Decides from the given state alone, without touching the window. The checks go from what needs
// least to what needs most: base commands, then those that need a recording, then those that need
// the overlay too. An empty effect means the press does nothing.
HotkeyEffect resolve_hotkey(const QString &action, const HotkeyState &state)
{
    for (const BaseCommand &base : BASE_COMMANDS) {
        if (action == QLatin1String(base.action)) {
            // A base action ends here either way, so during a recording it can't reach the checks
            // below.
            if (state.recording || state.selector_active)
                return {};
            return run(base.command);
        }
    }
    if (!state.recording)
        return {};
    if (action == QLatin1String("pause_recording"))
        return run(&MainWindow::pause_resume);
    if (action == QLatin1String("stop_recording"))
        return run(&MainWindow::stop_recording);
    // Pause and stop are settled above because they work without the overlay. The effects below
    // need it: _dispatch_hotkey() uses the pointer without a test of its own.
    if (!state.overlay_present)
        return {};
    for (const auto &[tool_action, tool] : TOOL_ACTIONS) {
        if (action == QLatin1String(tool_action))
            return {HotkeyEffect::Kind::tool, nullptr, QString::fromLatin1(tool)};
    }
    if (action == QLatin1String("annotation_undo"))
        return {HotkeyEffect::Kind::undo, nullptr, {}};
    if (action == QLatin1String("annotation_clear"))
        return {HotkeyEffect::Kind::clear, nullptr, {}};
    return {};
}

void MainWindow::setup_shortcuts()
{
    _refresh_shortcut_registration();
}

// The base actions are live at all times, the recording ones only during a recording, and of these
// the drawing ones only while drawing is on. The loop runs over the defaults, so a configured
// action without a default never becomes live.
ShortcutMap live_shortcut_map(const ShortcutMap &configured, bool recording, bool drawing)
{
    QStringList live = base_actions();
    if (recording)
        live += recording_actions();
    ShortcutMap map;
    for (const auto &[action, default_text] : default_shortcuts()) {
        if (!live.contains(action) || (!drawing && drawing_actions().contains(action)))
            continue;
        map.set(action, configured.contains(action) ? configured.value(action) : default_text);
    }
    return map;
}

ShortcutMap MainWindow::_active_shortcut_map() const
{
    return live_shortcut_map(_settings.shortcuts, _recording,
                             _recording_overlay && _recording_overlay->drawing());
}

void MainWindow::_clear_local_shortcuts()
{
    for (QShortcut *shortcut : std::as_const(_shortcuts)) {
        if (shortcut) { // those on the overlay's windows go with them
            // Disabled at once, since deleteLater() waits for the event loop and an old shortcut
            // would clash with its replacement until then. Deleting directly could destroy a
            // shortcut whose own signal led here.
            shortcut->setEnabled(false);
            shortcut->deleteLater();
        }
    }
    _shortcuts.clear();
}

// Starts from nothing each time, so it can be called after any change of state. The clearing comes
// before the pause test: that is what lets go of the keys while the shortcut dialog is open.
void MainWindow::_refresh_shortcut_registration()
{
    const ShortcutMap live = _active_shortcut_map();
    _clear_local_shortcuts();
    _global_hotkeys->clear();
    // Reset here so that failures of an earlier registration aren't shown again.
    _hotkey_failures = {};
    if (_shortcuts_paused)
        return;
    // System-wide registration replaces the application shortcuts; having both could run an action
    // twice.
    if (_global_hotkeys->available()) {
        _hotkey_failures = _global_hotkeys->register_shortcuts(live);
        return;
    }
    // A Qt::ApplicationShortcut fires only while its widget is visible, and
    // the main window is hidden during a recording: the recording's control
    // bar and toolbar carry the same shortcuts then. When more than one
    // carrier is visible, Qt reports the press as ambiguous, once.
    QList<QWidget *> carriers{this};
    if (_recording && _recording_overlay) {
        for (QWidget *widget : {static_cast<QWidget *>(_recording_overlay->control()),
                                static_cast<QWidget *>(_recording_overlay->toolbar())})
            if (widget)
                carriers.append(widget);
    }
    for (QWidget *carrier : std::as_const(carriers)) {
        for (const auto &[action, text] : live) {
            auto *shortcut = new QShortcut(QKeySequence(text, QKeySequence::PortableText), carrier);
            shortcut->setContext(Qt::ApplicationShortcut);
            // The name is copied, as the map it comes from ends with this function.
            const auto dispatch = [this, name = action] { _dispatch_hotkey(name); };
            connect(shortcut, &QShortcut::activated, this, dispatch);
            // With several visible carriers Qt sends this signal instead of activated, so both
            // must lead to the action.
            connect(shortcut, &QShortcut::activatedAmbiguously, this, dispatch);
            _shortcuts.append(shortcut);
        }
    }
}

// Runs the action from the event loop, after the caller has returned. The state is read then, not
// now, and the call is dropped if the window is gone.
void MainWindow::_handle_hotkey(const QString &action)
{
    QTimer::singleShot(0, this, [this, action] { _dispatch_hotkey(action); });
}

// A running countdown counts as a selector, so no second capture or recording can start during it.
bool MainWindow::_selector_is_active() const
{
    return (_selector && _selector->isVisible()) || (_window_selector && _window_selector->isVisible()) ||
           _counting_down();
}

// Tests the state again at the press, as it may have changed since the shortcuts were registered.
void MainWindow::_dispatch_hotkey(const QString &action)
{
    const HotkeyEffect effect =
        resolve_hotkey(action, {_recording, _selector_is_active(), !_recording_overlay.isNull()});
    switch (effect.kind) {
    case HotkeyEffect::Kind::ignored:
        return;
    case HotkeyEffect::Kind::command:
        (this->*effect.command)();
        return;
    case HotkeyEffect::Kind::tool:
        _recording_overlay->set_annotation_tool(effect.tool);
        return;
    case HotkeyEffect::Kind::undo:
        _recording_overlay->undo_annotation();
        return;
    case HotkeyEffect::Kind::clear:
        _recording_overlay->clear_annotations();
        return;
    }
}

} // namespace tkl
