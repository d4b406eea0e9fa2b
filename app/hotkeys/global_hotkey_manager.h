#pragma once

#include "hotkeys/global_hotkey_backend.h"

#include <QObject>

#include <memory>

namespace tkl
{

// The main window's system-wide hotkeys: drives one GlobalHotkeyBackend and
// emits triggered(action) when one of the registered hot keys fires. When
// available() is false the caller falls back to application shortcuts.
class GlobalHotkeyManager : public QObject
{
    Q_OBJECT

public:
    // A null `backend` is the null back end.
    explicit GlobalHotkeyManager(std::unique_ptr<GlobalHotkeyBackend> backend, QObject *parent = nullptr);
    ~GlobalHotkeyManager() override;

    bool available() const { return _backend->available(); }
    QString error() const { return _backend->error(); }

    HotkeyFailures register_shortcuts(const ShortcutMap &shortcuts);
    void clear();

signals:
    void triggered(const QString &action);
    // The back end stopped working after the start; error() says why.
    void lost();

private:
    std::unique_ptr<GlobalHotkeyBackend> _backend;
};

} // namespace tkl
