#include "main/toggle_tooltips.h"

// Windows records no sound yet; the texts stay those of macOS.
namespace tkl
{

const char *system_audio_tooltip()
{
    return "macOS 화면 및 시스템 오디오 기록 권한이 필요합니다.";
}

const char *microphone_tooltip()
{
    return "macOS 마이크 권한과 기본 입력 장치를 사용합니다.";
}

} // namespace tkl
