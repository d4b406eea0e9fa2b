#pragma once

// The question before a recording whose wanted sound cannot be found: which
// sound is missing and why, and whether to record without it.

#include "platform/sound_server.h"

#include <QString>

class QWidget;

namespace tkl
{

inline constexpr const char *SOUND_QUESTION_TITLE = "소리를 찾을 수 없음";
inline constexpr const char *SOUND_QUESTION_CANCEL = "취소";

// The question's text and the label of its button that records without the
// missing sound.
QString sound_question_text(const platform::SoundCheck &check);
QString record_without_sound_label(const platform::SoundCheck &check);

// When `check` found a wanted sound missing, asks whether to record without
// it. Returns false when the user cancels; otherwise clears the flags of the
// missing sounds (the toggles and the settings are left as they are).
bool confirm_missing_sound(QWidget *parent, const platform::SoundCheck &check, bool &microphone,
                           bool &system_audio);

} // namespace tkl
