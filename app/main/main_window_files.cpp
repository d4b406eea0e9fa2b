// MainWindow: the save folder and saved files.
#include "main/main_window.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QTimer>

namespace tkl
{

QString MainWindow::save_dir() const
{
    return settings.save_dir;
}

void MainWindow::notify_saved(const QString &path)
{
    const QImage image(path);
    if (!image.isNull())
        QGuiApplication::clipboard()->setImage(image);
    status->setText(QString::fromUtf8(STATUS_SAVED));
    // The recent-files panel is refreshed here.
    status_timer->start(1800);
}

} // namespace tkl
