// MainWindow: the settings and shortcut dialogs, help and about.
#include "main/main_window.h"

#include "hotkeys/global_hotkey_manager.h"
#include "main/settings_dialog.h"
#include "main/shortcut_settings_dialog.h"

namespace tkl
{

void MainWindow::open_settings()
{
    if (!run_settings_dialog(this, _settings))
        return;
    // The dialog saved its fields; the toggles go with them, as their own slot does.
    save_toggle_settings(true);
    refresh_recent();
}

void MainWindow::show_help()
{
    show_help_box(this);
}

void MainWindow::show_info()
{
    show_info_box(this);
}

void MainWindow::show_shortcuts()
{
    if (_shortcuts_paused)
        return; // the dialog is open already
    const ShortcutSymbols symbols = _platform.shortcut_symbols;
    // While the dialog records keys the program's own shortcuts are let go,
    // so that a combination in use reaches its field instead of running.
    _shortcuts_paused = true;
    _refresh_shortcut_registration();
    const bool saved = run_shortcut_settings_dialog(this, _settings, _global_hotkeys->available(), symbols);
    _shortcuts_paused = false;
    _refresh_shortcut_registration();
    if (saved)
        show_hotkey_failures(this, _settings.shortcuts, _hotkey_failures, symbols);
}

} // namespace tkl
