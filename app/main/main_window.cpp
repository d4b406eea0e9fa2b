// MainWindow: construction, the status line and closing.
#include "main/main_window.h"
#include "main/icons.h"

#include "platform/background.h"

#include "config/paths.h"
#include "hotkeys/global_hotkey_manager.h"
#include "main/log.h"
#include "main/recent_panel.h"
#include "main/widget_kit.h"
#include "overlays/region_selector.h"
#include "overlays/window_hover_selector.h"
#include "platform/error.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

namespace tkl
{
namespace
{

// The first screenshot is readied once the window has been painted, so the
// X server's work for it (a tenth of a second at 4K) does not hold up the
// window; a window that stays hidden has it this long after the start.
constexpr int PREPARE_GRABS_LATEST_MS = 2000;

// The settings of this process. When not even the file of defaults can be
// written, the user is told and the program goes on with defaults in memory.
Settings load_settings(QWidget *parent)
{
    try {
        return Settings::load();
    } catch (const Error &error) {
        QMessageBox::critical(parent, QStringLiteral("설정 파일 오류"),
                              error.message() +
                                  QStringLiteral("\n\n기본 설정으로 계속합니다. 이번 실행에서 바꾼 설정은 "
                                                 "저장되지 않을 수 있습니다."));
        return Settings::defaults(SettingsLocation::of(app_paths()));
    }
}

// Tells once what loading the settings set aside or reset, in a box that
// does not hold up the program (a command may have started it).
void show_settings_notices(QWidget *parent, const QStringList &notices)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("설정 파일 확인"),
                                notices.join(QLatin1Char('\n')), QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

} // namespace

MainWindow::MainWindow(PlatformBundle platform)
    : _platform(std::move(platform)), _settings(load_settings(this)), _session(_platform.recorder)
{
    // The clock ticks when the recorded time reaches each whole second.
    _timer = new QTimer(this);
    _timer->setSingleShot(true);
    _timer->setTimerType(Qt::PreciseTimer);
    connect(_timer, &QTimer::timeout, this, &MainWindow::tick);
    _connect_session();
    _status_timer = new QTimer(this);
    _status_timer->setSingleShot(true);
    // A status is shown for its whole time: a coarse timer may end it up to
    // 5 % early.
    _status_timer->setTimerType(Qt::PreciseTimer);
    connect(_status_timer, &QTimer::timeout, this, &MainWindow::reset_status);

    _global_hotkeys = new GlobalHotkeyManager(_platform.make_hotkey_backend(), this);
    connect(_global_hotkeys, &GlobalHotkeyManager::triggered, this, &MainWindow::_handle_hotkey);
    // Where the desktop's shortcut service gives up after the start, the
    // window's own shortcuts take over and the user hears why, once.
    connect(
        _global_hotkeys, &GlobalHotkeyManager::lost, this,
        [this] {
            _refresh_shortcut_registration();
            QMessageBox::information(this, QStringLiteral("전역 단축키"), _global_hotkeys->error());
        },
        Qt::QueuedConnection);

    setWindowTitle(QLatin1String(APP_NAME));
    _fit_to_screen();
    const QString icon_path = app_paths().ASSETS_DIR + QStringLiteral("/app_icon.png");
    if (const QIcon icon = asset_icon(icon_path); !icon.isNull())
        setWindowIcon(icon);

    build_ui();
    _file_actions = std::make_unique<RecentFileActions>(
        this, _recent_panel, [this] { return save_dir(); }, _platform.reveal);
    setup_shortcuts();
    _create_notifier();
    _create_tray();
    refresh_recent();
    if (!_settings.load_notices.isEmpty())
        QTimer::singleShot(0, this, [this] { show_settings_notices(this, _settings.load_notices); });
    // Once the window is up, the first screenshot is readied to be as quick
    // as the next ones. It starts after the paint's pixels have gone to the
    // X server; a screenshot asked for meanwhile waits for it.
    if (_platform.prepare_screen_grabs)
        on_first_paint(
            this,
            [this, prepare = _platform.prepare_screen_grabs] {
                QTimer::singleShot(0, this, [prepare] { platform::run_in_background(nullptr, prepare); });
            },
            PREPARE_GRABS_LATEST_MS);
}

void MainWindow::_fit_to_screen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QSize preferred = PREFERRED_SIZE;
    if (!screen) {
        resize(preferred);
        setMinimumSize(LAYOUT_MINIMUM_SIZE);
        return;
    }
    // Room for the window manager's frame around the window.
    const QSize room = screen->availableGeometry().size() - FRAME_ALLOWANCE;
    setMinimumSize(LAYOUT_MINIMUM_SIZE.boundedTo(room));
    if (preferred.width() <= room.width() && preferred.height() <= room.height()) {
        resize(preferred);
        return;
    }
    // A small screen: the window takes what there is, and the content
    // scrolls where it needs more (build_ui).
    resize(preferred.boundedTo(room));
    setWindowState(windowState() | Qt::WindowMaximized);
}

MainWindow::~MainWindow()
{
    // The selectors are parentless windows kept here; the overlay is a child.
    delete _selector.data();
    delete _window_selector.data();
}

void MainWindow::set_permission_coordinator(MacOSPermissionCoordinator *coordinator)
{
    _permission_coordinator = coordinator;
}

MainWindowView MainWindow::view() const
{
    MainWindowView v;
    v.settings = _settings;
    v.recording = _recording;
    v.elapsed = _elapsed;
    v.clock = _timer;
    v.status_timer = _status_timer;
    v.status = _status;
    v.toggle_strip = _toggle_strip;
    v.record_controls = _record_controls;
    v.rec_label = _rec_label;
    v.stop_btn = _stop_btn;
    v.recent_panel = _recent_panel;
    v.recording_overlay = _recording_overlay;
    for (const QPointer<QShortcut> &shortcut : _shortcuts)
        v.shortcuts.append(shortcut.data());
    v.global_hotkeys_available = _global_hotkeys->available();
    v.hotkey_failures = _hotkey_failures;
    return v;
}

void MainWindow::_set_status(const QString &text, const QString &saved_path)
{
    // The line keeps its short text; the saved file's full name is a hover
    // away, and goes with the next text.
    _status->setText(text);
    _status->setToolTip(saved_path.isEmpty() ? QString() : QDir::toNativeSeparators(saved_path));
}

void MainWindow::reset_status()
{
    if (!_recording && _session.state() == SessionState::idle)
        _set_status(QString::fromUtf8(STATUS_READY));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    const bool was_visible = isVisible();
    qCDebug(main_log) << "close: window visible" << was_visible << "recording" << _recording << "session"
                      << session_state_name(_session.state()) << "asked by the system" << _close_requested;
    if (_close_into_tray()) {
        event->ignore();
        return;
    }
    if (_recording) {
        if (!_close_requested && !_confirm_close_while_recording()) {
            _quit_asked = false;
            event->ignore();
            return;
        }
        stop_recording();
    }
    if (_session.state() != SessionState::idle) {
        // The MP4 is being made (or a recording starts): the close is done
        // once it is saved, never with a half-made file.
        _close_when_saved = true;
        event->ignore();
        return;
    }
    _close_recording_overlay();
    _global_hotkeys->clear();
    _clear_local_shortcuts();
    event->accept();
    // Qt ends the event loop when a visible last window closes; a close
    // request for the hidden window (during a recording) must end it here,
    // and so must the system's request, also when a dialog is open, and
    // any close while the tray keeps the program.
    if (_close_requested || (!was_visible && QGuiApplication::quitOnLastWindowClosed()) || _tray)
        QCoreApplication::quit();
}

bool MainWindow::_confirm_close_while_recording()
{
    QMessageBox question(QMessageBox::Question, QStringLiteral("녹화 종료"),
                         QStringLiteral("녹화를 종료하고 프로그램을 닫을까요?"),
                         QMessageBox::Yes | QMessageBox::No, this);
    _close_question = &question;
    const int answer = question.exec();
    // The system's request while the question was open answers it.
    return answer == QMessageBox::Yes || _close_requested;
}

void MainWindow::close_on_request()
{
    _close_requested = true;
    if (_close_question) {
        // A close is under way (this window's close does not nest): the
        // open question is answered "예" and that close goes on.
        _close_question->done(QMessageBox::Yes);
        return;
    }
    // A recording is stopped through the session; the close is then done
    // once its MP4 is saved (or has failed), see _on_saved.
    close();
}

} // namespace tkl
