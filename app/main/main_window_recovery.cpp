// MainWindow: recordings whose program ended while recording, recovered at
// start-up.

#include "main/main_window.h"
#include "platform/background.h"
#include "recorder/recording_recovery.h"

#include <QMessageBox>

#include <memory>

namespace tkl
{

void MainWindow::start_recording_recovery()
{
    auto outcome = std::make_shared<RecoveryOutcome>();
    const QString folder = save_dir();
    const ToolLookup tools = _platform.recorder.tools;
    // A recovery still running when the program ends dies with it, and its
    // recording's mark stays for the next start.
    platform::run_in_background(
        this, [folder, tools, outcome] { *outcome = recover_interrupted_recordings(folder, tools); },
        [this, outcome] {
            const QString message = recovery_message(*outcome);
            if (message.isEmpty())
                return;
            refresh_recent();
            const bool all_recovered = outcome->kept.isEmpty() && outcome->reasons.isEmpty();
            QMessageBox box(all_recovered ? QMessageBox::Information : QMessageBox::Warning,
                            QStringLiteral("녹화 복구"), message, QMessageBox::Ok, this);
            box.exec();
        });
}

} // namespace tkl
