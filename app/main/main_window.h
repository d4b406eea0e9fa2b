#pragma once

#include "capture/screenshot.h"
#include "config/settings.h"
#include "instance/instance_protocol.h"
#include "main/command_report.h"
#include "platform_bundle/platform_bundle.h"
#include "recorder/recording_session.h"
#include "windows/window_info.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QShortcut>
#include <QSize>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QMessageBox;
class QScrollArea;
class QSystemTrayIcon;
class QSpacerItem;
class QVBoxLayout;
class QTimer;

namespace tkl
{
class ScreenshotEditor;

class GlobalHotkeyManager;
class IconButton;
class MacOSPermissionCoordinator;
class RecentFileActions;
class RecentPanel;
class DesktopStill;
class CountdownOverlay;

// The parts of the main window's layout that change with its size.
struct MainWindowParts {
    QWidget *sidebar = nullptr;
    QVBoxLayout *sidebar_column = nullptr; // brand, navigation, badge
    QHBoxLayout *status_row = nullptr;     // the status line's, at the sidebar's foot
    QWidget *brand_texts = nullptr;        // name and version, beside the logo
    QWidget *badge = nullptr;              // the large logo over the status
    QScrollArea *content_scroll = nullptr;
    QVBoxLayout *content_column = nullptr;
    QBoxLayout *top_row = nullptr;
    QSpacerItem *buttons_end = nullptr;  // after the top buttons: room only under the greeting       //
                                         // greeting beside (or over) its buttons
    QList<QList<QWidget *>> card_groups; // the capture cards, the recording cards
};
class RecordingBorderOverlay;
class RegionSelector;
class ToggleStrip;
class WindowHoverSelector;

// What tests read of the main window: a copy of its state, and the widgets
// that a user sees (those a user clicks are not const).
struct MainWindowView {
    Settings settings;
    bool recording = false;
    int elapsed = 0; // the clock, in whole seconds
    const QTimer *clock = nullptr;
    const QTimer *status_timer = nullptr;
    const QLabel *status = nullptr;
    ToggleStrip *toggle_strip = nullptr;
    const QWidget *record_controls = nullptr;
    const QLabel *rec_label = nullptr;
    IconButton *stop_btn = nullptr;
    const RecentPanel *recent_panel = nullptr;
    QPointer<RecordingBorderOverlay> recording_overlay;
    // The local shortcut fallback (null where its carrier is gone).
    QList<const QShortcut *> shortcuts;
    bool global_hotkeys_available = false;
    ShortcutMap hotkey_failures; // action -> reason, from the last global registration
};

// The one main window: the hub from which every command starts. Its
// definition is split by concern: main_window.cpp (construction, status,
// closing), main_window_layout.cpp, main_window_files.cpp (saved files and
// the recent list), main_window_dialogs.cpp, main_window_capture.cpp
// (full-screen screenshot and the screen-permission gate),
// main_window_targets.cpp (area and window commands),
// main_window_recording.cpp, main_window_hotkeys.cpp,
// main_window_settings.cpp.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // Everything that depends on the operating system comes from `platform`.
    explicit MainWindow(PlatformBundle platform);
    ~MainWindow() override;

    // The save folder: the save_dir setting as a path, unchanged.
    QString save_dir() const;

    // Reports one screenshot saved at `path`, `image` its picture: clipboard
    // (left alone when `image` is null), status line (its tooltip names the
    // file), recent files.
    void notify_saved(const QString &path, const QImage &image);
    // Reports a screenshot saved before this program started (by the
    // command that started it) as one taken here: status, clipboard, notice.
    void show_saved_screenshot(const QString &path);

    // Commands of the cards and the hotkeys.
    void capture_full();
    void capture_area();
    void capture_window();
    void record_area();
    void record_full();
    // The area commands with the rectangle given (logical desktop
    // coordinates, on the screens): no selector opens.
    void capture_area_of(const QRect &rect);
    void record_area_of(const QRect &rect);
    void record_window();

    // Recording: the common start (and the target picked), pause and resume, stop.
    void start_record_target(const QRect &rect, const std::optional<QString> &title = std::nullopt,
                             std::optional<WindowHandle> window_handle = std::nullopt);
    void pause_resume();
    void stop_recording();

    // Recent files and the dialogs.
    void refresh_recent();
    void open_save_dir();
    void open_settings();
    void show_help();
    void show_info();
    void show_shortcuts();

    // The status timer's slot: back to the ready text unless recording.
    void reset_status();

    // The system asks the program to end: closes as the user does, answering
    // "예" to the question about a running recording, and ends the program.
    void close_on_request();
    // At start-up: recovers, off the UI thread, the recordings in the save
    // folder whose program ended while recording, then refreshes the recent
    // files and tells the user once ("녹화 복구") what was recovered and what
    // was kept (main_window_recovery.cpp).
    void start_recording_recovery();

    // The slot of the three toggles; copies all three into the settings and saves them.
    void save_toggle_settings(bool checked);

    // The recording in progress, for reading: its state and clock.
    const RecordingSession &recording_session() const { return _session; }

    // The start-up permission sequence, installed by the entry point.
    void set_permission_coordinator(MacOSPermissionCoordinator *coordinator);

    // What tests read of the window (main_window.cpp).
    MainWindowView view() const;
    // Whether the program shows an icon in the desktop's tray.
    bool tray_available() const;

    // Performs an action given from outside (the command line): an action of
    // the hotkeys' base or recording set, or "show", "settings", "shortcuts".
    // Runs the same command as its card, button or shortcut; the answer is
    // the reason when the action does not fit the moment (as a shortcut would
    // be ignored), else nothing, and the command's end is reported by
    // `command_finished`. `region` (capture_area and record_area only) is the
    // rectangle to take instead of the one the selector would give.
    // `options` (capture actions only) stand for this capture instead of
    // the settings' delay and after-capture choice.
    std::optional<QString> perform_action(const QString &action,
                                          const std::optional<QRect> &region = std::nullopt,
                                          const CaptureOptions &options = {});

    // The screenshot editor while one is open (main_window_editor.cpp).
    ScreenshotEditor *screenshot_editor() const;
    // Pins `picture` (device pixels at `ratio`) to the screen at `at`.
    void pin_picture(const QImage &picture, qreal ratio, const QPoint &at);
    // Pins a saved image file, near the main window's screen centre.
    void pin_file(const QString &path);

signals:
    // A command reported its result (also for cards and shortcuts).
    void command_finished(const tkl::CommandReport &report);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Members, in the order the constructor creates them.
    PlatformBundle _platform;
    Settings _settings;
    // The last selectors opened (parentless windows owned here) and the
    // overlay of the running recording.
    QPointer<RegionSelector> _selector;
    QPointer<WindowHoverSelector> _window_selector;
    QPointer<RecordingBorderOverlay> _recording_overlay;
    bool _recording = false;
    int _elapsed = 0;
    QTimer *_timer = nullptr;
    QTimer *_status_timer = nullptr;
    // The local shortcut fallback: on the main window and, while recording,
    // also on the overlay's control bar and toolbar.
    QList<QPointer<QShortcut>> _shortcuts;
    GlobalHotkeyManager *_global_hotkeys = nullptr;
    ShortcutMap _hotkey_failures; // action -> reason, from the last global registration
    // The start-up permission sequence, installed by the entry point.
    MacOSPermissionCoordinator *_permission_coordinator = nullptr;

    // Widgets of the layout that commands and dialogs use.
    QLabel *_status = nullptr;
    ToggleStrip *_toggle_strip = nullptr;
    QWidget *_record_controls = nullptr;
    QLabel *_rec_label = nullptr;
    IconButton *_stop_btn = nullptr;
    RecentPanel *_recent_panel = nullptr;

    // Shows `text` on the status line; `saved_path`, the file just saved,
    // is named by the line's tooltip (none without one).
    void _set_status(const QString &text, const QString &saved_path = {});

    // Recording: the whole virtual desktop, the clock's slot.
    QRect virtual_rect() const;
    void tick();

    // Targets picked on the desktop.
    // `still`: the desktop to select on (an area screenshot), else the live one.
    void start_selector(void (MainWindow::*callback)(const QRect &),
                        std::shared_ptr<const DesktopStill> still = nullptr);
    void start_window_selector(void (MainWindow::*callback)(const WindowInfo &));

    // Hotkeys: the first registration and the slot of the global manager.
    void setup_shortcuts();
    ShortcutMap _active_shortcut_map() const;
    void _refresh_shortcut_registration();
    void _handle_hotkey(const QString &action);
    void _dispatch_hotkey(const QString &action);
    bool _selector_is_active() const;

    // Size and minimum for the screen's available area.
    void _fit_to_screen();
    void build_ui();
    QWidget *build_sidebar(QWidget *parent, MainWindowParts &parts);
    QWidget *build_content(QWidget *parent, MainWindowParts &parts);
    void _capture_full_now();
    // The window screenshot where the desktop picks the window.
    void _capture_desktop_picked_window();
    // Hides this window, counts `delay` down, then takes a still of the
    // desktop for `taken` (empty when the desktop could not be grabbed).
    void _take_still_after(int delay, std::function<void(std::shared_ptr<const DesktopStill>)> taken);
    // The screen-permission gate in front of every capture and record command.
    bool _require_screen_permission();
    void _capture_selected(const QRect &rect);
    // `open_grabber`: where the pixels come from (a still), else the screen.
    void _capture_rect(const QRect &rect, const platform::ScreenGrabberOpener &open_grabber = nullptr);
    // Saves a screenshot of `rect`, or of every monitor without one, from
    // what `open_grabber` opens (else the screen).
    void _save_screenshot(std::optional<QRect> rect,
                          const platform::ScreenGrabberOpener &open_grabber = nullptr);
    // Shows the window again and reports a saved screenshot or the error;
    // `declined`: the error is the user's refusal in the desktop's dialog,
    // and the command ends as cancelled.
    void _show_capture_result(const CaptureResult &saved, const std::optional<QString> &error,
                              bool declined = false);
    // A screenshot made: the clipboard, the status line, the notice and the
    // command's report as `after` (an AFTER_CAPTURE_* text) says.
    void _deliver_screenshot(const CaptureResult &saved, const QString &after);
    // The start of a screenshot command: takes the options given from
    // outside for it (else the settings' choices) and returns its delay in
    // seconds.
    int _begin_capture();
    // Counts `seconds` down on the screen (none: `then` runs at once), then
    // runs `then`; Escape on the count restores the window and reports
    // `command` cancelled. `target`: where the count is shown; empty for
    // the screen under the mouse.
    void _count_down(int seconds, const QRect &target, const QString &caption, const QString &command,
                     std::function<void()> then);
    bool _counting_down() const;
    void _restore_main_window();
    // Commands that grab or cover the desktop hide the window first; it comes
    // back at the place and size it had (`_place_before_hide`).
    void _hide_for_command();
    void _show_in_place();
    void _capture_window_selected(const WindowInfo &window);
    void _record_area_selected(const QRect &rect);
    void _record_window_selected(const WindowInfo &window);
    void _close_recording_overlay();
    // Reports of the recording session.
    void _on_recording_started();
    void _on_start_failed(const QString &message);
    void _on_start_declined(const QString &message);
    void _on_paused_changed(bool paused);
    void _on_pause_failed(const QString &message);
    void _on_capture_lost(const QString &reason);
    void _on_saved(const QString &path);
    void _on_save_failed(const QString &message);
    // The controls row, the clock, the overlay and the status line as the
    // session's state says (recording or paused).
    void _show_recording_state();
    // The clock's next tick: when the recorded time reaches the next whole second.
    void _arm_clock();
    void _connect_session();

    // Asks the sound server, off the window's thread, whether the chosen
    // sounds are there; then asks the user about what is missing and starts.
    void _check_sound_then_start(const RecordTarget &target, std::optional<WindowHandle> window_handle,
                                 bool microphone, bool system_audio);
    void _start_session(const RecordTarget &target, std::optional<WindowHandle> window_handle,
                        bool microphone, bool system_audio);
    // The start of every recording once its target is known: refused while
    // one runs, else with the sound the toggles ask for.
    void _start_recording(const RecordTarget &target, std::optional<WindowHandle> window_handle);

    RecordingSession _session;
    // The question to the sound server before a start, while it runs.
    bool _checking_sound = false; // the sound server is being asked before a start
    // Where the overlay of a starting recording goes; null for a window the
    // desktop picks, whose place is not known.
    QRect _starting_rect;
    std::optional<WindowHandle> _starting_window;
    // A close asked for while the MP4 was being made: done once it is.
    bool _close_when_saved = false;
    // What the session tells of the save under way besides the movie; shown
    // with its completion.
    QString _save_notice;
    // The system asked the program to end (close_on_request): no question,
    // no message that waits for the user, and the program ends with the close.
    bool _close_requested = false;
    void _clear_local_shortcuts();
    // Asks "녹화를 종료하고 프로그램을 닫을까요?"; true for "예" or when the
    // system asked the program to end meanwhile.
    bool _confirm_close_while_recording();
    void _report(const QString &command, CommandReport::Status result, const QString &message = {},
                 const QString &path = {});

    std::unique_ptr<RecentFileActions> _file_actions;
    // The shortcut dialog is open: no shortcut of the program is registered.
    bool _shortcuts_paused = false;
    // Where the window was while a command keeps it hidden: its saved
    // geometry (size, state) and its frame's top-left corner.
    struct Place {
        QByteArray geometry;
        QPoint frame_position;
    };
    std::optional<Place> _place_before_hide;
    // The question "녹화 종료" while it is open.
    QPointer<QMessageBox> _close_question;
    // Capture options given from outside for the command being started, and
    // what the running screenshot becomes (an AFTER_CAPTURE_* text).
    CaptureOptions _given_options;
    QString _capture_after = QString::fromLatin1(AFTER_CAPTURE_SAVE_AND_COPY);
    // The countdown before a screenshot or a recording, while it runs.
    QPointer<CountdownOverlay> _countdown;
    // The desktop's notices about saved files (main_window_notices.cpp):
    // one naming `path` when the save_notice setting is on; a click on it
    // shows the file in its folder.
    std::unique_ptr<DesktopNotifier> _notifier;
    void _create_notifier();
    void _notice_saved(const QString &path, bool recording);
    // The tray icon where the desktop has a tray (main_window_tray.cpp):
    // the six commands, "창 열기" and "종료"; its icon shows a recording.
    // With close_to_tray on, closing the window leaves the program there
    // (`_in_tray`), and commands then end without showing the window.
    QSystemTrayIcon *_tray = nullptr;
    bool _in_tray = false;
    bool _quit_asked = false; // "종료" of the tray's menu: the close is not into the tray
    void _create_tray();
    void _update_tray();
    bool _close_into_tray();
    void _leave_tray();
    // The screenshot editor (main_window_editor.cpp): the next screenshot
    // opens in it when asked by the command line; every one does when the
    // setting says so.
    bool _edit_requested = false;
    QPointer<ScreenshotEditor> _editor;
    void _open_editor(const GrabbedShot &shot);
    // Saves and/or copies the edited picture as `after` (an AFTER_CAPTURE_*
    // text) says.
    void _save_edited(const QImage &picture, const QString &after);
    void _close_editor(const QString &status);
};

// The window's size where the screen allows it, and the smallest size of the
// layout (smaller windows scroll their content); the room kept around the
// window for the window manager's frame.
inline constexpr QSize PREFERRED_SIZE(1480, 980);
inline constexpr QSize LAYOUT_MINIMUM_SIZE(1240, 820);
inline constexpr QSize FRAME_ALLOWANCE(16, 48);

// What the user reads when a recording's capture ends by itself: what
// happened and that what was recorded is kept; the capture's own output
// goes to the details.
struct CaptureLostText {
    QString message;
    QString details;
};
CaptureLostText capture_lost_text(const QString &reason);
void show_capture_lost(QWidget *parent, const QString &reason);

// The sidebar's width and its side margins, in the full layout and in the
// compact one of a narrow window.
inline constexpr int SIDEBAR_WIDTH = 365;
inline constexpr int SIDEBAR_MARGIN = 30;
inline constexpr int SIDEBAR_COMPACT_WIDTH = 150;
inline constexpr int SIDEBAR_COMPACT_MARGIN = 12;

// "● REC " and the clock: minutes with at least two digits, seconds with two.
QString rec_label_text(int elapsed_seconds);

// The live shortcuts: the base actions, and while recording also the
// recording's, those that change the drawing only while `drawing` (a drawing
// tool is active); each with its `configured` combination, else its default.
ShortcutMap live_shortcut_map(const ShortcutMap &configured, bool recording, bool drawing);

// What a fired hotkey does in a given state of the main window.
struct HotkeyState {
    bool recording = false;
    bool selector_active = false;
    bool overlay_present = false;
};
struct HotkeyEffect {
    enum class Kind { ignored, command, tool, undo, clear };
    Kind kind = Kind::ignored;
    void (MainWindow::*command)() = nullptr; // for Kind::command
    QString tool;                            // for Kind::tool
};
HotkeyEffect resolve_hotkey(const QString &action, const HotkeyState &state);

// The texts the status line shows.
inline constexpr const char *STATUS_READY = "● 준비 완료";
inline constexpr const char *STATUS_SAVED = "● 저장 · 클립보드 복사 완료";
inline constexpr const char *STATUS_SAVED_ONLY = "● 저장 완료";
inline constexpr const char *STATUS_COPIED = "● 클립보드 복사 완료";
inline constexpr const char *STATUS_RECORDING = "● 녹화 중";
inline constexpr const char *STATUS_PAUSED = "● 녹화 일시정지";
inline constexpr const char *STATUS_RECORD_SAVED = "● 녹화 저장 완료";
inline constexpr const char *STATUS_RECORD_SAVING = "● 저장 중…";
inline constexpr const char *STATUS_RECORD_FAILED = "● 녹화 저장 실패";
inline constexpr const char *STATUS_MICROPHONE_NEEDED = "● 마이크 권한을 허용한 뒤 녹화를 다시 시작해주세요";
// The user refused in the desktop's dialog (a Wayland portal).
inline constexpr const char *STATUS_CAPTURE_DECLINED = "● 데스크톱에서 허용하지 않아 캡처를 취소했습니다";
inline constexpr const char *STATUS_RECORD_DECLINED = "● 데스크톱에서 허용하지 않아 녹화를 취소했습니다";

} // namespace tkl
