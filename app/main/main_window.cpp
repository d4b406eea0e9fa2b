// MainWindow: construction, the status line and closing.
#include "main/main_window.h"

#include "config/paths.h"
#include "platform/error.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

namespace tkl
{
namespace
{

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

} // namespace

MainWindow::MainWindow() : settings(load_settings(this))
{
    timer = new QTimer(this);
    // Its timeout drives the recording clock once recording lands.
    status_timer = new QTimer(this);
    status_timer->setSingleShot(true);
    connect(status_timer, &QTimer::timeout, this, &MainWindow::reset_status);

    setWindowTitle(QLatin1String(APP_NAME));
    resize(1480, 980);
    setMinimumSize(1240, 820);
    const QString icon_path = app_paths().ASSETS_DIR + QStringLiteral("/app_icon.png");
    if (QFileInfo(icon_path).isFile())
        setWindowIcon(QIcon(icon_path));

    build_ui();
    // Shortcut registration and the recent-files panel are filled in here.
}

MainWindow::~MainWindow() = default;

void MainWindow::reset_status()
{
    if (!recording)
        status->setText(QString::fromUtf8(STATUS_READY));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A running recording is confirmed and stopped first, its overlay closed,
    // and the hotkeys cleared, once those parts exist.
    event->accept();
}

} // namespace tkl
