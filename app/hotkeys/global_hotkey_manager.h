#pragma once

#include "hotkeys/mac_global_hotkey_backend.h"
#include "hotkeys/x11_global_hotkey_backend.h"

#include <QObject>

#include <memory>

namespace tkl
{

// The main window's system-wide hotkeys: wraps one MacGlobalHotkeyBackend, or
// the X11 back end on an X11 session, and emits triggered(action) when one of
// the registered hot keys fires. When
// available() is false the caller falls back to application shortcuts.
class GlobalHotkeyManager : public QObject
{
    Q_OBJECT

public:
    explicit GlobalHotkeyManager(QObject *parent = nullptr);
    // With other Carbon libraries to try and never the X11 back end (tests
    // load their own Carbon).
    GlobalHotkeyManager(const QStringList &library_paths, QObject *parent);
    ~GlobalHotkeyManager() override;

    bool available() const { return x11_ ? x11_->available() : backend_->available(); }
    QString error() const { return x11_ ? x11_->error() : backend_->error(); }

    HotkeyFailures register_shortcuts(const ShortcutMap &shortcuts);
    void clear();

signals:
    void triggered(const QString &action);

private:
    std::unique_ptr<MacGlobalHotkeyBackend> backend_;
    std::unique_ptr<X11GlobalHotkeyBackend> x11_;
};

} // namespace tkl
