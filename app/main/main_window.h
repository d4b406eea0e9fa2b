#pragma once

#include "config/settings.h"

#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QString>

class QLabel;
class QShortcut;
class QTimer;

namespace tkl
{

class IconButton;
class RecordingBorderOverlay;
class RegionSelector;
class ToggleStrip;
class WindowHoverSelector;

// The one main window: the hub from which every command starts. Its
// definition is split by concern: main_window.cpp (construction, status,
// closing), main_window_layout.cpp, main_window_files.cpp,
// main_window_capture.cpp, main_window_settings.cpp.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    // The save folder: the save_dir setting as a path, unchanged.
    QString save_dir() const;

    // Reports one saved screenshot: clipboard, status line, recent files.
    void notify_saved(const QString &path);

    // The full-screen screenshot command.
    void capture_full();

    // The status timer's slot: back to the ready text unless recording.
    void reset_status();

    // The slot of the three toggles; copies all three into the settings and saves them.
    void save_toggle_settings(bool checked);

    // Members, in the order the constructor creates them.
    Settings settings;
    // recorder (the recording engine) is created here once it exists.
    RegionSelector *selector = nullptr;
    WindowHoverSelector *window_selector = nullptr;
    RecordingBorderOverlay *recording_overlay = nullptr;
    bool recording = false;
    int elapsed = 0;
    QTimer *timer = nullptr;
    QTimer *status_timer = nullptr;
    QList<QShortcut *> _shortcuts;
    // global_hotkeys (system-wide hotkeys) is created here once it exists.
    QMap<QString, QString> _hotkey_failures;

    // Widgets of the layout that commands and dialogs use.
    QLabel *status = nullptr;
    ToggleStrip *toggle_strip = nullptr;
    QWidget *record_controls = nullptr;
    QLabel *rec_label = nullptr;
    IconButton *stop_btn = nullptr;
    // The recent-files panel's place; the panel itself replaces this widget.
    QWidget *recent_panel = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void build_ui();
    QWidget *build_sidebar();
    QWidget *build_content();
    void _capture_full_now();
};

// The texts the status line shows.
inline constexpr const char *STATUS_READY = "● 준비 완료";
inline constexpr const char *STATUS_SAVED = "● 저장 · 클립보드 복사 완료";

} // namespace tkl
