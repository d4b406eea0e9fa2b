#include "platform/sound_server.h"

namespace tkl::platform
{

// On macOS the segment back end records the sound itself (the helper and
// the movie's microphone track); FFmpeg records none.
std::unique_ptr<SoundServer> make_sound_server()
{
    return std::make_unique<SilentSoundServer>();
}

} // namespace tkl::platform
