// MainWindow: recordings whose program ended while recording, recovered at
// start-up.

#include "main/main_window.h"
#include "recorder/recording_recovery.h"

#include <QMessageBox>
#include <QPointer>
#include <QThread>

#include <memory>

namespace tkl
{

void MainWindow::start_recording_recovery()
{
    auto outcome = std::make_shared<RecoveryOutcome>();
    const QString folder = save_dir();
    const ToolLookup tools = _platform.recorder.tools;
    // Not parented: a recovery still running when the program ends dies with
    // it, and its recording's mark stays for the next start.
    QThread *worker = QThread::create(
        [folder, tools, outcome] { *outcome = recover_interrupted_recordings(folder, tools); });
    QPointer<MainWindow> target(this);
    connect(worker, &QThread::finished, this, [worker, outcome, target] {
        worker->deleteLater();
        const QString message = recovery_message(*outcome);
        if (!target || message.isEmpty())
            return;
        target->refresh_recent();
        const bool all_recovered = outcome->kept.isEmpty() && outcome->reasons.isEmpty();
        QMessageBox box(all_recovered ? QMessageBox::Information : QMessageBox::Warning,
                        QStringLiteral("녹화 복구"), message, QMessageBox::Ok, target);
        box.exec();
    });
    worker->start();
}

} // namespace tkl
