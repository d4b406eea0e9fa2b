// MainWindow: persisting the recording toggles.
#include "main/main_window.h"

#include "main/toggle_strip.h"
#include "platform/error.h"

#include <QMessageBox>

namespace tkl
{

void MainWindow::save_toggle_settings(bool /*checked*/)
{
    _settings.system_audio = _toggle_strip->system_audio->isChecked();
    _settings.microphone = _toggle_strip->microphone->isChecked();
    _settings.mouse_visible = _toggle_strip->mouse->isChecked();
    try {
        _settings.save();
    } catch (const Error &error) {
        // The choice stays in effect for this run; the user learns it was not kept.
        QMessageBox::warning(
            this, QStringLiteral("설정 저장 실패"),
            QStringLiteral("설정을 저장하지 못했습니다. 선택은 이번 실행에만 적용됩니다.\n\n") +
                error.message());
    }
}

} // namespace tkl
