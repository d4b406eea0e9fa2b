// MainWindow: screenshot commands.
#include "main/main_window.h"

#include "capture/screenshot.h"
#include "platform/error.h"

#include <QMessageBox>
#include <QTimer>

#include <exception>

namespace tkl
{

void MainWindow::capture_full()
{
    hide();
    QTimer::singleShot(350, this, &MainWindow::_capture_full_now);
}

void MainWindow::_capture_full_now()
{
    QString message;
    try {
        const CaptureResult result =
            capture_all_monitors(save_dir(), settings.image_format, settings.image_quality);
        show();
        raise();
        notify_saved(result.path);
        return;
    } catch (const Error &error) {
        message = error.message();
    } catch (const std::exception &error) {
        message = QString::fromLocal8Bit(error.what());
    }
    show();
    QMessageBox::critical(this, QStringLiteral("캡처 오류"), message);
}

} // namespace tkl
