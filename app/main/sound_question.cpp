/*
 * Asks whether to record when a wanted sound is missing, and turns the answer into the caller's
 * two sound flags. The question and the button label both take the missing sound's name from one
 * helper, so they agree.
 */
#include "main/sound_question.h"

#include <QMessageBox>
#include <QPushButton>

namespace tkl
{
namespace
{

// "마이크 소리", "시스템 소리" or both.
QString missing_name(const platform::SoundCheck &check)
{
    // Expects at least one sound to be missing: with neither flag set it would name the system
    // sound.
    if (check.microphone_missing && check.system_audio_missing)
        return QStringLiteral("마이크와 시스템 소리");
    return check.microphone_missing ? QStringLiteral("마이크 소리") : QStringLiteral("시스템 소리");
}

} // namespace

QString sound_question_text(const platform::SoundCheck &check)
{
    QString reason;
    // An unreachable server is reported ahead of the devices, whichever of them are marked
    // missing.
    if (!check.server_reachable)
        reason = QStringLiteral("소리 서버(PulseAudio 또는 PipeWire)에 연결할 수 없습니다.");
    else if (check.microphone_missing && check.system_audio_missing)
        reason = QStringLiteral("기본 입력 장치(마이크)와 기본 출력 장치가 없습니다.");
    else if (check.microphone_missing)
        reason = QStringLiteral("기본 입력 장치(마이크)가 없습니다.");
    else
        reason = QStringLiteral("기본 출력 장치가 없습니다.");
    return missing_name(check) + QStringLiteral("를 찾을 수 없습니다.\n") + reason +
           QStringLiteral("\n\n%1 없이 녹화하거나 녹화를 취소할 수 있습니다.").arg(missing_name(check));
}

QString record_without_sound_label(const platform::SoundCheck &check)
{
    return missing_name(check) + QStringLiteral(" 없이 녹화");
}

bool confirm_missing_sound(QWidget *parent, const platform::SoundCheck &check, bool &microphone,
                           bool &system_audio)
{
    if (check.ok())
        return true;
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(SOUND_QUESTION_TITLE), sound_question_text(check),
                    QMessageBox::NoButton, parent);
    QPushButton *record = box.addButton(record_without_sound_label(check), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(QString::fromUtf8(SOUND_QUESTION_CANCEL), QMessageBox::RejectRole);
    // Enter and Esc both cancel, so recording without the sound takes a deliberate choice.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() != record)
        return false;
    // A flag can only be cleared, never switched on: with just the microphone missing, true/true
    // becomes false/true.
    microphone = microphone && !check.microphone_missing;
    system_audio = system_audio && !check.system_audio_missing;
    return true;
}

} // namespace tkl
