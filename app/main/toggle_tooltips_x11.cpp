#include "main/toggle_tooltips.h"

namespace tkl
{

// Linux records through the sound server (PulseAudio, or PipeWire's pulse
// service).
const char *system_audio_tooltip()
{
    return "컴퓨터에서 재생되는 소리(기본 출력 장치)를 함께 녹음합니다. PulseAudio 또는 PipeWire 소리 "
           "서버를 사용합니다.";
}

const char *microphone_tooltip()
{
    return "기본 입력 장치(마이크)의 소리를 함께 녹음합니다. PulseAudio 또는 PipeWire 소리 서버를 "
           "사용합니다.";
}

} // namespace tkl
