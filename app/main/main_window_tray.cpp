// MainWindow: the tray icon, its menu, and closing into the tray.
#include "main/main_window.h"

#include "config/paths.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

namespace tkl
{
namespace
{

// The tray's commands, in the order of the window's cards.
const std::pair<const char *, const char *> TRAY_COMMANDS[] = {
    {"영역 캡처", "capture_area"}, {"전체 화면 캡처", "capture_full"}, {"창 캡처", "capture_window"},
    {"영역 녹화", "record_area"},  {"전체 화면 녹화", "record_full"},  {"창 녹화", "record_window"},
};

// The program's icon, with a red dot in its corner while recording.
QIcon tray_icon(bool recording)
{
    QPixmap base(64, 64);
    base.fill(Qt::transparent);
    const QString icon_path = app_paths().ASSETS_DIR + QStringLiteral("/app_icon.png");
    QPainter painter(&base);
    painter.setRenderHint(QPainter::Antialiasing);
    if (QFileInfo(icon_path).isFile()) {
        painter.drawPixmap(base.rect(), QPixmap(icon_path));
    } else {
        painter.setBrush(QColor(37, 99, 235));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(base.rect().adjusted(4, 4, -4, -4), 12, 12);
    }
    if (recording) {
        painter.setBrush(QColor(239, 68, 68));
        painter.setPen(QPen(Qt::white, 3));
        painter.drawEllipse(QRect(34, 34, 28, 28));
    }
    painter.end();
    return QIcon(base);
}

} // namespace

bool MainWindow::tray_available() const
{
    return _tray != nullptr;
}

void MainWindow::_create_tray()
{
    // Qt looks for the tray over the session bus first.
    if (!desktop_services_reachable() || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    _tray = new QSystemTrayIcon(tray_icon(false), this);
    _tray->setToolTip(QLatin1String(APP_NAME));
    auto *menu = new QMenu(this);
    for (const auto &[text, action] : TRAY_COMMANDS) {
        const QString name = QLatin1String(action);
        menu->addAction(QString::fromUtf8(text), this, [this, name] { _dispatch_hotkey(name); });
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("창 열기"), this, [this] { _leave_tray(); });
    menu->addAction(QStringLiteral("종료"), this, [this] {
        _leave_tray();
        _quit_asked = true;
        close();
    });
    _tray->setContextMenu(menu);
    connect(_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            _leave_tray();
    });
    _tray->show();
    // The program lives on in the tray: it ends when the window's close is
    // accepted (closeEvent), not when its last window leaves the screen.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

void MainWindow::_update_tray()
{
    if (!_tray)
        return;
    _tray->setIcon(tray_icon(_recording));
    QString tip = QLatin1String(APP_NAME);
    if (_recording)
        tip += QStringLiteral(" · ") + _status->text().mid(2);
    _tray->setToolTip(tip);
}

bool MainWindow::_close_into_tray()
{
    if (!_tray || !_settings.close_to_tray || _close_requested || _quit_asked || !_tray->isVisible())
        return false;
    _in_tray = true;
    hide();
    return true;
}

void MainWindow::_leave_tray()
{
    _in_tray = false;
    _restore_main_window();
}

} // namespace tkl
