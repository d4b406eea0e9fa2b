// MainWindow: the desktop's notices about saved files.
#include "main/main_window.h"

#include "main/recent_panel.h"

#include <QDir>
#include <QFileInfo>

namespace tkl
{

// Shows a desktop notice for a saved capture or recording and reveals the file when the notice is
// clicked; _create_notifier must run before the first _notice_saved, which uses the notifier
// unchecked.
void MainWindow::_create_notifier()
{
    _notifier = _platform.make_notifier ? _platform.make_notifier() : nullptr;
    // Covers both a missing factory and one that returns null, so _notifier is never null
    // afterwards.
    if (!_notifier)
        _notifier = std::make_unique<NoDesktopNotifier>();
    connect(_notifier.get(), &DesktopNotifier::clicked, this,
            [this](const QString &path) { _file_actions->reveal_path(path); });
}

void MainWindow::_notice_saved(const QString &path, bool recording)
{
    if (!_settings.save_notice)
        return;
    const QString summary =
        recording ? QStringLiteral("녹화를 저장했습니다") : QStringLiteral("캡처를 저장했습니다");
    const QString body = QFileInfo(path).fileName() + QStringLiteral("\n클릭하면 폴더에서 보여줍니다.");
    _notifier->show_file_notice(summary, body, QDir::toNativeSeparators(path));
}

} // namespace tkl
