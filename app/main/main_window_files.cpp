// MainWindow: the save folder, saved files and the recent-files panel.
#include "main/main_window.h"

#include "main/recent_panel.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QTimer>

namespace tkl
{

QString MainWindow::save_dir() const
{
    return _settings.save_dir;
}

// A null image leaves the clipboard as it was; the status and the recent files are updated either
// way.
void MainWindow::notify_saved(const QString &path, const QImage &image)
{
    if (!image.isNull())
        QGuiApplication::clipboard()->setImage(image);
    _set_status(QString::fromUtf8(STATUS_SAVED), path);
    refresh_recent();
    _status_timer->start(1800);
}

// Reads the picture back from its file. If that fails the image is null, so the clipboard is left
// alone while the status and the notice still appear.
void MainWindow::show_saved_screenshot(const QString &path)
{
    notify_saved(path, QImage(path));
    _notice_saved(path, false);
}

void MainWindow::refresh_recent()
{
    _file_actions->refresh_recent();
}

void MainWindow::open_save_dir()
{
    _file_actions->open_save_dir();
}

} // namespace tkl
